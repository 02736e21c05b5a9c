/*
 * Classifies a descriptor by asking the system in turn whether it is open, whether it is a socket
 * and whether it is a terminal.
 */
#include "platform/descriptor_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

DescriptorKind DescriptorKindOf(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) == -1) return DescriptorKind::kNotOpen;
  struct stat st;
  if (fstat(fd, &st) != 0) return DescriptorKind::kNotOpen;
  if (S_ISSOCK(st.st_mode)) return DescriptorKind::kSocket;
  if (isatty(fd)) return DescriptorKind::kTerminal;
  return DescriptorKind::kOther;
}

}  // namespace platform
