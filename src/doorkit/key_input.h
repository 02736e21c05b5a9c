// Waiting for keys: the carrier, inactivity and time watchdogs; a key of the sysop's
// keyboard that is a hot key is handed to DoorHotKey (hot_keys.h).
#pragma once

#include <cstdint>

namespace doorkit {

// The next key from the sysop's keyboard or the caller's line. The caller's keys come
// as platform::CallerKeyDecoder gives them (one Enter for each Enter form, DEL as
// backspace, escape sequences dropped whole).
uint8_t DoorGetKey();
// For waits that are not key waits (a node waiting for a lock): ends the program as a
// key wait would when the BBS has asked the door to end or the caller's line has lost
// its carrier.
void DoorEndIfCallOver();
// The next key of the sysop's keyboard, or 0 after a hot key or another extended key
// (carried out by DoorHotKey). Called only when a local key is waiting.
uint8_t DoorLocalKey();
// True when a key of the sysop's keyboard is waiting.
bool LocalKeyWaiting();
// True when a key of the caller is waiting (DoorGetKey's form of it). Decodes what the
// receive ring holds, one ring's worth at most, so a caller who sends endless escape
// sequences cannot keep the watchdogs waiting.
bool CallerKeyWaiting();
// The caller's next key, once CallerKeyWaiting said there is one (0 when there is not).
uint8_t CallerKey();

}  // namespace doorkit
