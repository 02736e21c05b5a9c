// tmux as an independent terminal emulator for tests: runs a program in an 80x25
// pane, types into it, reads the pane back; and renders a recorded byte stream.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

bool TmuxAvailable();

class Tmux {
 public:
  // Starts `shell_command` (run by /bin/sh) in a detached session of its own server.
  Tmux(const std::string& shell_command, int cols = 80, int rows = 25);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Keys in tmux's send-keys syntax ("'Jane Doe' Enter", "q", "F10").
  void Keys(const std::string& keys);
  // The pane's rows, trailing blanks removed.
  std::vector<std::string> Capture();
  bool WaitFor(const std::string& text, int timeout_ms);
  // Gives the pane a new size, as a sysop resizing the window does.
  void Resize(int cols, int rows);
  // Blocks until the pane's program ran `tmux wait-for -S name`.
  void WaitForSignal(const std::string& name);

 private:
  std::string Base() const;
  std::string socket_;
};

// The screen a CP437 terminal shows after receiving `bytes` (the door's output to a
// caller), as UTF-8 rows with trailing blanks removed.
std::vector<std::string> RenderStream(const std::string& bytes, int cols = 80, int rows = 25);

std::string ShellOutput(const std::string& cmd);

}  // namespace testsupport
