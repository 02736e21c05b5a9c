// The built door in a local session on a pty, driven as the sysop's terminal would
// drive it, with its screen read back from the screen dump.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/door_test.h"

namespace e2e {

// How the door is started: its arguments, what it finds in its environment besides
// the screen dump, and the dump's file name (several doors in one directory each
// need a dump file of their own).
struct LocalStart {
  std::vector<std::string> args = {"door.cfg", "/L"};
  testsupport::EnvList env = {};
  std::string dump_name = "screen.txt";
  std::string cwd = {};  // where the door runs, when not in the directory itself
};

// A door session on a pty with its screen dump.
class LocalDoor {
 public:
  // Started, and `user` logged on: the door's menu is on the screen.
  LocalDoor(const TempDir& dir, const std::string& user,
            const std::string& dump_name = "screen.txt")
      : LocalDoor(dir, LocalStart{.dump_name = dump_name}) {
    LogOn(user);
  }
  // Only started: nothing has been typed yet.
  LocalDoor(const TempDir& dir, const LocalStart& start)
      : dump_(dir.File(start.dump_name)),
        pty_(Argv(start.args), start.cwd.empty() ? dir.path() : start.cwd, Env(dump_, start.env)) {}

  // Waits for the name prompt.
  bool WaitForNamePrompt() {
    bool ok = pty_.WaitForOutput("Please enter your name: ", kTimeoutMs);
    EXPECT_TRUE(ok) << pty_.Output();
    return ok;
  }
  // Waits for the name prompt, types `user` and waits for the menu.
  bool LogOn(const std::string& user) {
    bool prompt = WaitForNamePrompt();
    return Step(user + "\r", "Enter an Option:") && prompt;
  }
  // Types `keys` and waits until the screen shows `text`.
  bool Step(const std::string& keys, std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();  // rows are read trimmed
    bool ok = Step(keys, [&](const std::string& d) { return DumpHas(d, text); });
    EXPECT_TRUE(ok) << "waiting for '" << text << "' after '" << keys << "':\n" << Screen();
    return ok;
  }
  // Types `keys` and waits until the screen dump satisfies `done`.
  bool Step(const std::string& keys, const std::function<bool(const std::string&)>& done) {
    pty_.Send(keys);
    return WaitForFile(dump_, done, kTimeoutMs, &pty_);
  }
  std::string Screen() const { return ReadWholeFile(dump_); }
  std::string Row(int y) const { return DumpRow(Screen(), y); }
  int Attr(int x, int y) const { return DumpAttr(Screen(), x, y); }
  int Quit() {
    pty_.Send("q");
    return pty_.Wait(kTimeoutMs);
  }
  testsupport::PtyProcess& pty() { return pty_; }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZORVIK_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  static testsupport::EnvList Env(const std::string& dump, const testsupport::EnvList& more) {
    testsupport::EnvList env = {{"ZORVIK_SCREEN_DUMP", dump}};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  std::string dump_;
  testsupport::PtyProcess pty_;
};

}  // namespace e2e
