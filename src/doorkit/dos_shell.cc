// The shell escape is not built yet: Alt-D does nothing.
#include "doorkit/dos_shell.h"

namespace doorkit {
void DoorDosShell() {}
}  // namespace doorkit
