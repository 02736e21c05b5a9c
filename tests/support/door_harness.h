// In-process door sessions for tests: a clean local session on the fake clock, keys
// typed as a terminal would send them, and the local screen read back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

class DoorHarness {
 public:
  // A local session for `user`: screen cleared, window rows 1-23, status line drawn,
  // fake clock at 1994-03-07 10:00:00.
  explicit DoorHarness(std::string_view user = "JOHN DOE");
  // Ends the session (the door kit's state and the platform's back to their start
  // values, real clock back), unless a harness made later has taken the session over:
  // `h = make_unique<...>()` builds the new one before the old one goes, and the new
  // one keeps its fake clock.
  ~DoorHarness();
  DoorHarness(const DoorHarness&) = delete;
  DoorHarness& operator=(const DoorHarness&) = delete;

  // Bytes as the sysop's terminal sends them ("\x1b[17~" is F6, "\r" Enter).
  void Type(std::string_view terminal_bytes);
  // Drops the keys typed and not read yet, so the next case starts with none.
  static void DropTypedKeys();
  // Blanks the whole screen store (attribute 7), so that only what comes next is seen.
  static void ClearScreen();

  // Runs `body` until it returns or ends the program; the exit steps run after an
  // end. Returns the exit code, or -1 when `body` returned normally.
  int Run(const std::function<void()>& body);

  // Row y (1-25) of the local screen as CP437 bytes, 80 of them.
  static std::string Row(int y);
  // Row y with trailing blanks removed.
  static std::string RowText(int y);
  static uint8_t Attr(int x, int y);
  // True when some row of the screen contains `text`.
  static bool ScreenHas(std::string_view text);
  // All 25 rows, trailing blanks removed, joined with '\n'.
  static std::string ScreenText();

 private:
  int generation_;  // a harness made later takes the session over from this one
};

// A fresh temporary directory that is the current directory while the object lives.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Path of a file in it.
  std::string File(std::string_view name) const;
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::string path_;
  std::string old_cwd_;
};

}  // namespace testsupport
