// Why a line name did not open, in the sysop's words: the door's start-up names the
// reason and, for a name it cannot read, the forms it can.
#pragma once

#include <string>

namespace platform {

// The forms a line name can take, for messages.
constexpr const char* kLineForms =
    "a device path such as /dev/ttyS0, fd:N, telnet:N, socket:N, stdio or connect:HOST:PORT";

// The reason LineOpen failed on `name` ("no such device", "permission denied for
// user bbs (owner root, mode 0660): ...", "not a form the door knows (...)",
// "connection refused", ...). Looks without opening anything: a modem device is not
// opened twice.
std::string LineOpenFailure(const std::string& name);

}  // namespace platform
