// The built door (or any program) run on a pseudo-terminal, as the sysop's terminal
// would run it: keys written to the master side, the screen output read from it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

using EnvList = std::vector<std::pair<std::string, std::string>>;

class PtyProcess {
 public:
  // `line_fd`, when not -1, is handed to the program as its descriptor 3 (a caller's
  // line a BBS passes on).
  PtyProcess(const std::vector<std::string>& argv, const std::string& cwd, const EnvList& env,
             int cols = 80, int rows = 25, int line_fd = -1);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  void Send(std::string_view bytes);
  // Closes the terminal (its window went away): the program's side hangs up.
  void CloseTerminal();
  // Reads output until `done(output so far)` holds or `timeout_ms` pass.
  bool WaitFor(const std::function<bool(const std::string&)>& done, int timeout_ms);
  bool WaitForOutput(std::string_view text, int timeout_ms);
  // Exit code of the program (128 + signal when killed), or -1 after `timeout_ms`,
  // when the program is killed.
  int Wait(int timeout_ms);
  const std::string& Output() const { return output_; }
  pid_t pid() const { return pid_; }
  int master() const { return master_; }

 private:
  void Drain(int timeout_ms);
  pid_t pid_ = -1;
  int master_ = -1;
  int status_ = -1;
  std::string output_;
};

// Reads a whole file ("" when missing).
std::string ReadWholeFile(const std::string& path);
// Polls a file until `done(content)` holds or `timeout_ms` pass.
bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& done,
                 int timeout_ms, PtyProcess* keep_draining = nullptr);

// Copies the bundled examples/ door directory to `dir`.
void CopyExamples(const std::string& dir);

}  // namespace testsupport
