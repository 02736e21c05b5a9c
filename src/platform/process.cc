#include "platform/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/keyboard.h"
#include "platform/system.h"
#include "platform/video.h"

namespace platform {

std::string CommandInterpreter() {
  for (const char* var : {"COMSPEC", "SHELL"}) {
    auto v = GetEnv(var);
    if (v && !v->empty()) return *v;
  }
  return "/bin/sh";
}

void RunInterpreter(const std::string& program) {
  VideoFlush();
  VideoSuspendView();
  KeyboardSuspend();
  // As system() does: the door must not die of the Ctrl-C or Ctrl-\ typed in the
  // shell, and the shell starts with the ordinary dispositions.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH}) sigaction(sig, &dfl, nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execvp(argv[0], argv);
    _exit(127);
  }
  if (pid > 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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

}  // namespace platform
