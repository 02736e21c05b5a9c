// A remote caller of the built door: its COM port served by a socketpair (fd:3 or
// telnet:3), by a pty named as a device, or by the door's own standard input and
// output, the test typing as the caller and reading what the caller is sent, beside
// the door's own screen dump.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/door_test.h"
#include "support/tmux.h"

namespace e2e {

// Takes the telnet commands out of what the door sent, as the caller's client would.
inline std::string WithoutTelnet(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c != 0xFF) {
      out.push_back(s[i]);
    } else if (i + 1 < s.size() && static_cast<uint8_t>(s[i + 1]) == 0xFF) {
      out.push_back(s[++i]);
    } else {
      i += 2;  // IAC verb option
    }
  }
  return out;
}

enum class LineKind { kSocket, kTelnet, kStdio, kDevice };

struct Setup {
  const char* name;
  const char* bbs_type;  // door.cfg line 1
  const char* drop_name;
  const char* drop_file;
  LineKind line;
};

inline void PrintTo(const Setup& s, std::ostream* os) { *os << s.name; }

// One remote session: the sysop's pty (or, for stdio, the caller's pty), the
// caller's line, the door's screen dump.
class RemoteDoor {
 public:
  explicit RemoteDoor(const Setup& s, const testsupport::EnvList& more = {}) : line_(s.line) {
    testsupport::CopyExamples(dir_.path());
    WriteNode1(dir_, s.bbs_type, "Remote BBS", s.drop_name, s.drop_file);
    dump_ = dir_.File("screen.txt");
    testsupport::EnvList env = {{"ZORVIK_SCREEN_DUMP", dump_}};
    env.insert(env.end(), more.begin(), more.end());
    if (line_ == LineKind::kStdio) {
      env.push_back({"ZORVIK_COM1", "stdio"});
      door_ = std::make_unique<PtyProcess>(std::vector<std::string>{ZORVIK_BIN, "door.cfg"},
                                           dir_.path(), env);
      return;
    }
    if (line_ == LineKind::kDevice) {
      // A pty named by its path, as a host names a modem's device: the door opens the
      // slave itself; the caller is the master.
      char name[128];
      if (openpty(&caller_, &device_, name, nullptr, nullptr) != 0) std::abort();
      fcntl(caller_, F_SETFD, FD_CLOEXEC);
      fcntl(device_, F_SETFD, FD_CLOEXEC);
      fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
      env.push_back({"ZORVIK_COM1", name});
      door_ = std::make_unique<PtyProcess>(std::vector<std::string>{ZORVIK_BIN, "door.cfg"},
                                           dir_.path(), env);
      return;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    caller_ = sv[1];
    env.push_back({"ZORVIK_COM1", line_ == LineKind::kTelnet ? "telnet:3" : "fd:3"});
    door_ = std::make_unique<PtyProcess>(std::vector<std::string>{ZORVIK_BIN, "door.cfg"},
                                         dir_.path(), env, 80, 25, sv[0]);
    close(sv[0]);
  }
  ~RemoteDoor() {
    if (caller_ >= 0) close(caller_);
    if (device_ >= 0) close(device_);
  }

  // Types `keys`; `raw` keeps a telnet client from turning CR into CR LF (the bytes go
  // as they are, with only 0xFF doubled).
  void Type(const std::string& keys, bool raw = false) {
    if (line_ == LineKind::kStdio) {
      door_->Send(keys);
      return;
    }
    std::string bytes = keys;
    if (line_ == LineKind::kTelnet) {
      // As a telnet client sends it: Enter as CR LF, 0xFF doubled; and the first time,
      // its answers to the door's offers and an offer of its own.
      bytes.clear();
      if (!greeted_) bytes = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f";
      greeted_ = true;
      for (char c : keys) {
        bytes.push_back(c);
        if (c == '\r' && !raw) bytes.push_back('\n');
        if (c == '\xff') bytes.push_back(c);
      }
    }
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = line_ == LineKind::kDevice
                      ? write(caller_, bytes.data() + off, bytes.size() - off)
                      : send(caller_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n < 0 && errno == EAGAIN) {
        Seen();  // the door's echo must not fill the pty while we type
        continue;
      }
      if (n <= 0) {
        ADD_FAILURE() << "caller could not type";
        return;
      }
      off += static_cast<size_t>(n);
    }
  }
  // Everything the door has sent to the caller so far (telnet commands taken out).
  std::string Seen() {
    if (line_ == LineKind::kStdio) {
      door_->WaitFor([](const std::string&) { return false; }, 1);
      return door_->Output();
    }
    char buf[8192];
    ssize_t n;
    while (caller_ >= 0 &&
           (n = line_ == LineKind::kDevice ? read(caller_, buf, sizeof buf)
                                           : recv(caller_, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
      raw_.append(buf, static_cast<size_t>(n));
    }
    return line_ == LineKind::kTelnet ? WithoutTelnet(raw_) : raw_;
  }
  const std::string& RawSeen() {
    Seen();
    return raw_;
  }
  // Waits for the door's own screen to show `text`, reading the caller's line meanwhile.
  bool WaitScreen(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return testsupport::WaitForFile(
        dump_,
        [&](const std::string& d) {
          Seen();
          return DumpHas(d, text);
        },
        kTimeoutMs, door_.get());
  }
  bool WaitCaller(const std::string& text, size_t from = 0) {
    for (int i = 0; i < kTimeoutMs / 20; ++i) {
      if (WithoutAnsi(Seen().substr(std::min(from, Seen().size()))).find(text) !=
          std::string::npos) {
        return true;
      }
      door_->WaitFor([](const std::string&) { return false; }, 20);
    }
    return false;
  }
  // Types `keys`, then waits until both the caller and the door's screen show `text`.
  bool Step(const std::string& keys, const std::string& text, bool raw = false) {
    size_t before = Seen().size();
    Type(keys, raw);
    if (WaitScreen(text) && WaitCaller(text, before)) return true;
    ADD_FAILURE() << "waiting for '" << text << "' after '" << keys << "':\n" << Screen();
    return false;
  }
  // Rows 1-23 of the caller's screen as tmux renders it, against the door's own.
  void ExpectBothEndsAlike() {
    // Let the last bytes arrive before comparing.
    door_->WaitFor([](const std::string&) { return false; }, 100);
    std::string d = Screen();
    auto caller_screen = testsupport::RenderStream(Seen());
    for (int y = 1; y <= 23; ++y) {
      SCOPED_TRACE("row " + std::to_string(y));
      EXPECT_EQ(caller_screen[y - 1], DumpRow(d, y));
    }
  }
  void HangUp() {
    close(caller_);
    caller_ = -1;
  }
  int Wait() { return door_->Wait(kTimeoutMs); }
  std::string Screen() const { return ReadWholeFile(dump_); }
  const TempDir& dir() const { return dir_; }
  PtyProcess& door() { return *door_; }

 private:
  TempDir dir_;
  LineKind line_;
  int caller_ = -1;
  int device_ = -1;  // the host's own hold on a device line's pty
  bool greeted_ = false;
  std::string raw_;
  std::string dump_;
  std::unique_ptr<PtyProcess> door_;
};

}  // namespace e2e
