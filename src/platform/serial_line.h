// Line backends for COM1-COM4 (placeholder until the driver's backends exist).
#pragma once

namespace platform {

// True when one of ZORVIK_COM1..4 names the door's own standard input and output.
bool AnyLineUsesStdio();

}  // namespace platform
