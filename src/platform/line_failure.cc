/*
 * Finds out why a line name failed to open and words the reason for the sysop. LineOpenFailure
 * sorts the name by its form: a connect: name reports what TcpConnectFailure gives, a device path
 * is examined by DeviceFailure, and a descriptor number is probed with fcntl. Except for connect:,
 * the conditions are tested afresh, so the answer describes the state at the time of the call.
 */
#include "platform/line_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_status.h"
#include "platform/serial_line.h"
#include "platform/tcp_connect.h"

namespace platform {
namespace {

std::string UnknownForm() { return std::string("not a form the door knows (") + kLineForms + ")"; }

// The checks build on each other: the path exists, then it is a character device, then the
// effective user may read and write it. When all pass, the device itself is left as the reason.
std::string DeviceFailure(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Other errors, such as a directory on the way that may not be searched, are given in the
    // system's own words.
    if (errno != ENOENT) return std::strerror(errno);
    // A bare word is a mistyped form more often than a device in the door's directory.
    return path[0] == '/' ? "no such device" : UnknownForm();
  }
  if (!S_ISCHR(st.st_mode)) return "not a serial device";
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    FileStatus s = StatusOf(path);
    std::string why = "permission denied for user " + DoorUserName() + " (owner " + s.owner +
                      ", group " + s.group + ", mode " + OctalMode(s.mode) + "): ";
    // Serial devices are usually the group's (dialout): joining it is the fix; a device
    // the group may not use needs that first.
    if ((s.mode & 060) != 060) why += "chmod g+rw " + path + " and ";
    // Mode 0660 gets this advice alone; 0640 gets the chmod in front, since membership would not
    // bring write access.
    return why + "add the user to group " + s.group;
  }
  return "not a serial device the door can drive";
}

std::string DescriptorFailure(int fd) {
  return "descriptor " + std::to_string(fd) + " is not open: the host did not pass it on";
}

}  // namespace

std::string LineOpenFailure(const std::string& name) {
  constexpr const char* kConnect = "connect:";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  if (name.rfind(kConnect, 0) == 0) {
    std::string host;
    int port = 0;
    if (!ParseHostPort(name.substr(std::strlen(kConnect)), host, port)) return UnknownForm();
    const std::string why = TcpConnectFailure();
    return why.empty() ? "the connection could not be made" : why;
  }
  LineName named = ParseLineName(name);
  switch (named.kind) {
    case LineKind::kNone:
      return name.empty() ? "the name is empty; " + UnknownForm() : UnknownForm();
    case LineKind::kDevice:
      return DeviceFailure(named.path);
    case LineKind::kStdio:
      return "standard input or output is closed";
    case LineKind::kDescriptor:
    case LineKind::kTelnet:
    case LineKind::kSocket:
      // F_GETFD reads only the descriptor's flags, so the probe takes no input from the line.
      if (fcntl(named.fd, F_GETFD) == -1) return DescriptorFailure(named.fd);
      return "descriptor " + std::to_string(named.fd) + " cannot serve as the line";
  }
  return UnknownForm();
}

}  // namespace platform
