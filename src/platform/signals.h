// Signals a BBS sends a door whose caller is gone: SIGHUP (the line hung up), then
// SIGTERM. Both are only noted here; the door acts on them at its next wait, where
// ending the program runs every exit step.
#pragma once

namespace platform {

void InstallSignalHandlers();
bool HangupSeen();
bool TerminationRequested();
void ResetSignalsForTest();
// Test seam: behave as if the signal had arrived.
void RaiseHangupForTest();
void RaiseTerminationForTest();

}  // namespace platform
