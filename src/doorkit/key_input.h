// Waiting for keys: the carrier, inactivity and time watchdogs, and the sysop's hot
// keys on the local keyboard.
#pragma once

#include <cstdint>

namespace doorkit {

uint8_t DoorGetKey();
uint8_t DoorLocalKey();
// True when a key of the sysop's keyboard is waiting.
bool LocalKeyWaiting();
int16_t DoorMinutesOn();
int16_t DoorTimeLeft();
void DoorReleaseSlice();
// Local time of day in seconds since midnight.
int32_t ClockSeconds();
// now - then in seconds, with one midnight crossing.
int32_t ClockElapsed(int32_t then, int32_t now);

}  // namespace doorkit
