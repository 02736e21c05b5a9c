// Where the host data layer's words for the sysop go in the door: its lines are the
// sysop's lines (local screen, failure log, standard error when nobody watches), its
// progress text is written on the local screen as it stands.
#pragma once

#include "hostbbs/shared_file.h"

namespace ads {

hostbbs::HostSink DoorHostSink();

}  // namespace ads
