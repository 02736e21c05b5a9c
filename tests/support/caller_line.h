// A remote caller on a socketpair, as a BBS hands one to the door: the door's end is
// served as COMn (ZORVIK_COMn=fd:N) and opened, the caller's end is the test's to type
// on and read from. The port is closed again with the object; the test's fixture resets
// the rest.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doorkit/door_session.h"
#include "doorkit/serial_driver.h"
#include "platform/serial_line.h"

namespace testsupport {

class CallerLine {
 public:
  // The line opened as COM`port`; the session is left as it is.
  explicit CallerLine(int port) : variable_("ZORVIK_COM" + std::to_string(port)) {
    Serve();
    doorkit::ComOpen(port);
  }
  // The same, with the session naming the port and the caller's speed first, as a
  // drop file would.
  CallerLine(int port, int32_t baud) : variable_("ZORVIK_COM" + std::to_string(port)) {
    Serve();
    doorkit::Session().ComPort = port;
    doorkit::Session().BaudRate = baud;
    doorkit::ComOpen(port);
  }
  ~CallerLine() {
    doorkit::ComClose();
    unsetenv(variable_.c_str());
    HangUp();
    close(door_);
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // Bytes the caller types, written at once.
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the door has sent since the last call (its gathered output handed to the
  // line first), without waiting.
  std::string Received() {
    doorkit::ComFlush();
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = recv(caller_, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // The caller hangs up: their end is closed.
  void HangUp() {
    if (caller_ >= 0) close(caller_);
    caller_ = -1;
  }
  bool HungUp() const { return caller_ < 0; }
  // The caller's end, for reading and writing it directly.
  int caller_fd() const { return caller_; }

 private:
  // A new socketpair, the door's end named as the port's line.
  void Serve() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    door_ = sv[0];
    caller_ = sv[1];
    setenv(variable_.c_str(), ("fd:" + std::to_string(door_)).c_str(), 1);
  }

  std::string variable_;
  int door_ = -1, caller_ = -1;
};

}  // namespace testsupport
