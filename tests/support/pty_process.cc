/*
 * Starts a program on a pseudo-terminal and gathers what it prints. The constructor forks and
 * execs, and the parent keeps the master side, which Drain empties into output_. Sending and
 * waiting both drain as they go, so a program that prints a lot isn't stalled on a full terminal
 * buffer. Wait reaps the program and stores its exit code, which also tells the destructor that
 * nothing is left to kill.
 */
#include "support/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {
namespace {
// A steady clock, so setting the system time can't stretch or cut a timeout.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const std::string& cwd,
                       const EnvList& env, int cols, int rows, int line_fd) {
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ == 0) {
    // The child leaves by _exit, which skips the exit handlers and unflushed stdio buffers copied
    // from the test. Wait reports these codes like the program's own.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (line_fd >= 0) {
      if (line_fd == 3) {
        // dup2 onto the same number does nothing and would leave a close-on-exec flag set; a real
        // copy starts without it.
        fcntl(3, F_SETFD, 0);  // keep it across exec
      } else {
        if (dup2(line_fd, 3) < 0) _exit(125);
        close(line_fd);
      }
    }
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    setenv("TERM", "xterm", 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv doesn't search PATH, so argv[0] has to be a path.
    execv(args[0], args.data());
    _exit(127);
  }
  // Drain reads until nothing is left; on a blocking descriptor its last read would hang.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProcess::~PtyProcess() {
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyProcess::CloseTerminal() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyProcess::Drain(int timeout_ms) {
  if (master_ < 0) {
    // Sleeping for the timeout keeps the waiting loops from spinning once the terminal is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return;
  }
  struct pollfd p {
    master_, POLLIN, 0
  };
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

void PtyProcess::Send(std::string_view bytes) {
  if (master_ < 0) return;
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      // The program may be blocked on its own output and so not reading keys; taking that output
      // lets it go on.
      Drain(10);
    }
  }
  Drain(0);
}

bool PtyProcess::WaitFor(const std::function<bool(const std::string&)>& done, int timeout_ms) {
  int64_t end = NowMs() + timeout_ms;
  for (;;) {
    // Tested before the clock, so output already collected succeeds even with a timeout of 0.
    if (done(output_)) return true;
    int64_t left = end - NowMs();
    if (left <= 0) return false;
    Drain(static_cast<int>(left < 50 ? left : 50));
  }
}

bool PtyProcess::WaitForOutput(std::string_view text, int timeout_ms) {
  return WaitFor([&](const std::string& out) { return out.find(text) != std::string::npos; },
                 timeout_ms);
}

int PtyProcess::Wait(int timeout_ms) {
  if (status_ >= 0) return status_;
  int64_t end = NowMs() + timeout_ms;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      Drain(0);
      // A program killed by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (NowMs() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // This call returns -1 but later ones return 255, and the destructor won't signal a process
      // already reaped.
      status_ = 255;
      return -1;
    }
    Drain(20);
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& done,
                 int timeout_ms, PtyProcess* keep_draining) {
  int64_t end = NowMs() + timeout_ms;
  for (;;) {
    if (done(ReadWholeFile(path))) return true;
    if (NowMs() >= end) return false;
    if (keep_draining != nullptr) {
      // The condition never holds, so this is a 20 ms pause that keeps reading output.
      keep_draining->WaitFor([](const std::string&) { return false; }, 20);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

void CopyExamples(const std::string& dir) {
  // The trailing "/." copies the directory's contents, hidden files included, rather than the
  // directory itself.
  std::string cmd = std::string("cp -R '") + ZORVIK_SOURCE_DIR + "/examples/.' '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

}  // namespace testsupport
