// Signals a BBS sends a door whose caller is gone: SIGHUP (the line hung up), then
// SIGTERM. Both are only noted here; the door acts on them at its next wait, where
// ending the program runs every exit step.
//
// A SIGHUP also comes when the sysop's own terminal goes away (its window or ssh
// closes). The two are told apart by that terminal: when it reports its own hang-up,
// a SIGHUP that comes with it is the terminal's, not the caller's line's.
#pragma once

namespace platform {

void InstallSignalHandlers();
// True once a SIGHUP came, from whatever side.
bool HangupSeen();
// True once a SIGHUP came that was not the sysop's terminal going away.
bool HostHangupSeen();
bool TerminationRequested();
// Test seam: behave as if the signal had arrived.
void RaiseHangupForTest();
void RaiseTerminationForTest();

}  // namespace platform
