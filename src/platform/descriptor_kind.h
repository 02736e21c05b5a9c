// What an inherited descriptor is. A host's drop file says how the caller is
// connected, but hosts differ in what they actually hand over (a socket, the pty of
// standard I/O, a pipe), so the door looks before it trusts the drop file.
#pragma once

namespace platform {

enum class DescriptorKind {
  kNotOpen,   // no such open descriptor (or a negative number)
  kSocket,    // a socket: the caller's connection itself
  kTerminal,  // a terminal (pty or serial device)
  kOther,     // a pipe, a file, anything else that can be read and written
};

DescriptorKind DescriptorKindOf(int fd);

}  // namespace platform
