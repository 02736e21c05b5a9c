#include "support/tmux.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/cp437.h"

namespace testsupport {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  // The text after a final newline counts as one more, empty line: "a\n\n" splits into "a", "", ""
  // and loses just the last, so blank screen rows survive.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::atomic<int> g_sessions{0};

}  // namespace

std::string ShellOutput(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool TmuxAvailable() { return !ShellOutput("command -v tmux").empty(); }

Tmux::Tmux(const std::string& shell_command, int cols, int rows)
    : socket_("zorvik-test-" + std::to_string(getpid()) + "-" + std::to_string(g_sessions++)) {
  // In a script file the command can hold quotes of its own, which would otherwise clash with the
  // single quotes around the tmux argument.
  std::string script = "/tmp/" + socket_ + ".sh";
  // The temporary stream closes at the end of this statement, so the script is complete before
  // tmux runs it.
  std::ofstream(script) << shell_command << "\n";
  ShellOutput(Base() + " new-session -d -s door -x " + std::to_string(cols) + " -y " +
              std::to_string(rows) + " 'sh " + script + "'");
}

Tmux::~Tmux() {
  // The pane's programs get their hang-up as the server goes and may still write (a
  // door's last screen dump) for a moment: they are waited for, so that a test's
  // directory can be removed whole after this.
  const std::string session = ShellOutput(Base() + " list-panes -F '#{pane_pid}' 2>/dev/null");
  ShellOutput(Base() + " kill-server 2>/dev/null");
  const int sid = std::atoi(session.c_str());
  if (sid > 0) {
    ShellOutput("for i in $(seq 100); do pgrep -s " + std::to_string(sid) +
                " >/dev/null || break; sleep 0.05; done");
  }
  unlink(("/tmp/" + socket_ + ".sh").c_str());
}

// The empty configuration keeps a user's own tmux settings out of the results.
std::string Tmux::Base() const { return "tmux -L " + socket_ + " -f /dev/null"; }

void Tmux::Resize(int cols, int rows) {
  ShellOutput(Base() + " resize-window -t door -x " + std::to_string(cols) + " -y " +
              std::to_string(rows));
}

// The shell splits this text, so "Down Enter" is two keys and special characters need the caller's
// quoting.
void Tmux::Keys(const std::string& keys) { ShellOutput(Base() + " send-keys -t door " + keys); }

std::vector<std::string> Tmux::Capture() {
  return Lines(ShellOutput(Base() + " capture-pane -p -t door"));
}

bool Tmux::WaitFor(const std::string& text, int timeout_ms) {
  // Just the sleeps are counted, so captures add to the real wait, and a timeout of 0 never looks.
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    for (const auto& line : Capture()) {
      if (line.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void Tmux::WaitForSignal(const std::string& name) {
  ShellOutput("timeout 20 " + Base() + " wait-for " + name);
}

std::vector<std::string> RenderStream(const std::string& bytes, int cols, int rows) {
  static std::atomic<int> n{0};
  std::string file = "/tmp/zorvik-stream-" + std::to_string(getpid()) + "-" + std::to_string(n++);
  // A BBS caller's terminal (ANSI-BBS) shows bytes above 127 as CP437 glyphs, and
  // clears the screen and homes the cursor on a form feed and on ESC[2J; tmux is an
  // xterm, so it is told so in its own terms.
  std::string utf8;
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x0C) {
      utf8 += "\x1b[2J\x1b[H";
    } else if (bytes.compare(i, 4, "\x1b[2J") == 0) {
      utf8 += "\x1b[2J\x1b[H";
      // With the loop's own increment this passes all four bytes of the sequence.
      i += 3;
    } else if (b < 0x80) {
      utf8.push_back(static_cast<char>(b));
    } else {
      platform::AppendGlyphUtf8(b, utf8);
    }
  }
  std::ofstream(file, std::ios::binary)
      .write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
  std::vector<std::string> screen;
  {
    // Raw output: the stream's own CR and LF, nothing added by the pty.
    Tmux tmux("stty raw -echo -opost; cat " + file + "; tmux wait-for -S rendered; sleep 30", cols,
              rows);
    // The signal follows cat, so the stream has been written out by then; the script's sleep keeps
    // the session alive for the capture.
    tmux.WaitForSignal("rendered");
    screen = tmux.Capture();
  }
  unlink(file.c_str());
  // Pads with empty lines or trims, so callers can index every row.
  screen.resize(static_cast<size_t>(rows));
  return screen;
}

}  // namespace testsupport
