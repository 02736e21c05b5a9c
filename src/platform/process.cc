#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/video.h"

namespace platform {
namespace {

constexpr int kGraceMs = 1000;    // between SIGTERM and SIGKILL
constexpr int kPollSliceMs = 20;  // without a pidfd the exit is polled for
constexpr size_t kInputPiece = 4096;

int64_t MonotonicNowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// True when the child has been reaped into `status`.
bool Reaped(pid_t pid, int& status) {
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) return true;
    if (w < 0 && errno == EINTR) continue;
    return false;
  }
}

// Waits up to `ms` for the child to end; true when it was reaped.
bool WaitForExit(pid_t pid, int pidfd, int ms, int& status) {
  const int64_t deadline = MonotonicNowMs() + ms;
  for (;;) {
    if (Reaped(pid, status)) return true;
    const int64_t left = deadline - MonotonicNowMs();
    if (left <= 0) return false;
    if (pidfd >= 0) {
      struct pollfd p {
        pidfd, POLLIN, 0
      };
      poll(&p, 1, static_cast<int>(left));
    } else {
      poll(nullptr, 0, static_cast<int>(left < kPollSliceMs ? left : kPollSliceMs));
    }
  }
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(char* const* argv, int input_fd, int error_fd) {
  setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGCHLD, SIGTTOU, SIGTTIN})
    sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int null_fd = open("/dev/null", O_RDWR);
  dup2(input_fd, 0);
  if (null_fd >= 0) {
    dup2(null_fd, 1);
    if (isatty(2)) dup2(null_fd, 2);
  }
  // The caller's line, the lock files and the host's files stay the door's.
  const int keep = error_fd;
  for (int fd = 3; fd < keep; ++fd) close(fd);
  close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
  execvp(argv[0], argv);
  int e = errno;
  ssize_t ignored = write(error_fd, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

// A started command: its process, the leader of its own group, and the write end of
// its standard input.
struct Child {
  pid_t pid = -1;
  int input_fd = -1;
};

// Waits for the child to end and reaps it into `status`.
void Reap(pid_t pid, int& status) {
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Forks and runs argv in the child; false, with `result.error`, when it could not be
// run (a child whose exec failed is reaped here).
bool StartCommand(char* const* argv, Child& child, CommandResult& result) {
  int in[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    result.error = errno;
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    result.error = errno;
    close(in[0]);
    close(in[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) ExecChild(argv, in[0], err[1]);
  close(in[0]);
  close(err[1]);
  int input_fd = in[1];
  if (pid < 0) {
    result.error = errno;
    CloseFd(input_fd);
    close(err[0]);
    return false;
  }
  setpgid(pid, pid);  // also here, so the group exists whichever runs first
  // The pipe closes at a successful exec; a failed one writes its errno first.
  int exec_error = 0;
  ssize_t got;
  while ((got = read(err[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  close(err[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    CloseFd(input_fd);
    int status = 0;
    Reap(pid, status);
    result.error = exec_error;
    return false;
  }
  child = {pid, input_fd};
  return true;
}

// Feeds `input` to the child, then end of file, until it ends (true, reaped into
// `status`), the time is up or the door is told to end (false, noted in `result`).
bool FeedUntilExit(Child& child, int pidfd, const std::string& input, int64_t deadline, int& status,
                   CommandResult& result) {
  // A program that stops reading its input must not end the door with SIGPIPE.
  struct sigaction ignore_pipe {
  }, old_pipe{};
  ignore_pipe.sa_handler = SIG_IGN;
  sigemptyset(&ignore_pipe.sa_mask);
  sigaction(SIGPIPE, &ignore_pipe, &old_pipe);
  int& input_fd = child.input_fd;
  fcntl(input_fd, F_SETFL, fcntl(input_fd, F_GETFL) | O_NONBLOCK);
  size_t sent = 0;
  bool exited = false;
  for (;;) {
    if (input_fd >= 0 && sent >= input.size()) CloseFd(input_fd);  // end of file
    if (Reaped(child.pid, status)) {
      exited = true;
      break;
    }
    if (TerminationRequested() || HangupSeen()) {
      result.interrupted = true;
      break;
    }
    const int64_t left = deadline - MonotonicNowMs();
    if (left <= 0) {
      result.timed_out = true;
      break;
    }
    struct pollfd p[2];
    nfds_t n = 0;
    if (input_fd >= 0) p[n++] = {input_fd, POLLOUT, 0};
    if (pidfd >= 0) p[n++] = {pidfd, POLLIN, 0};
    int wait_ms = static_cast<int>(left);
    if (pidfd < 0 && wait_ms > kPollSliceMs) wait_ms = kPollSliceMs;
    if (poll(p, n, wait_ms) <= 0) continue;
    if (input_fd >= 0 && p[0].revents != 0) {
      size_t piece = input.size() - sent < kInputPiece ? input.size() - sent : kInputPiece;
      ssize_t w = write(input_fd, input.data() + sent, piece);
      if (w > 0) {
        sent += static_cast<size_t>(w);
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        CloseFd(input_fd);  // it stopped reading (EPIPE): what it does with that is its business
      }
    }
  }
  CloseFd(input_fd);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  return exited;
}

// Ends the child with whatever it started: SIGTERM to its group, then SIGKILL when it
// is still there after the grace time.
void EndGroup(pid_t pid, int pidfd, int& status) {
  kill(-pid, SIGTERM);
  if (!WaitForExit(pid, pidfd, kGraceMs, status)) {
    kill(-pid, SIGKILL);
    Reap(pid, status);
  }
}

// The exit code, or the signal, of a reaped child.
void NoteExit(int status, CommandResult& result) {
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

}  // namespace

std::string CommandInterpreter() {
  for (const char* var : {"COMSPEC", "SHELL"}) {
    auto v = GetEnv(var);
    if (v && !v->empty()) return *v;
  }
  return "/bin/sh";
}

void RunInterpreter(const std::string& program) {
  BeforeWait();
  VideoFlush();
  VideoSuspendView();
  KeyboardSuspend();
  // As system() does: the door must not die of the Ctrl-C or Ctrl-\ typed in the
  // shell, and the shell starts with the ordinary dispositions.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH})
      sigaction(sig, &dfl, nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execvp(argv[0], argv);
    _exit(127);
  }
  if (pid > 0) {
    int status;
    Reap(pid, status);
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  // An interactive shell may have made itself the terminal's foreground group.
  int tty = KeyboardFd();
  if (tty >= 0 && isatty(tty)) {
    struct sigaction old_ttou {};
    sigaction(SIGTTOU, &ignore, &old_ttou);
    tcsetpgrp(tty, getpgrp());
    sigaction(SIGTTOU, &old_ttou, nullptr);
  }
  KeyboardResume();
  VideoResumeView();
}

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input,
                         int timeout_ms) {
  CommandResult result;
  BeforeWait();
  if (argv.empty() || argv[0].empty()) {
    result.error = ENOENT;
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int64_t deadline = MonotonicNowMs() + timeout_ms;
  Child child;
  if (!StartCommand(args.data(), child, result)) return result;
  result.started = true;
  int pidfd = OpenPidFd(child.pid);
  int status = 0;
  if (!FeedUntilExit(child, pidfd, input, deadline, status, result)) {
    EndGroup(child.pid, pidfd, status);
  }
  CloseFd(pidfd);
  NoteExit(status, result);
  return result;
}

}  // namespace platform
