// Setting the DOS date. The machine's own clock belongs to the system, not to a door:
// with the real clock the call is refused (5); with the fake clock the date moves and
// the time of day stays.
#pragma once

namespace platform {

int SetDosDate(int year, int month, int day);

}  // namespace platform
