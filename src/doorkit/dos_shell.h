// The sysop's shell escape.
#pragma once

namespace doorkit {

void DoorDosShell();

}  // namespace doorkit
