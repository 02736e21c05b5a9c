// Host records use the platform's field helpers under the names the host modules
// have always called them by.
#pragma once

#include "platform/bytes.h"

namespace hostbbs {

using platform::GetI16;
using platform::GetI32;
using platform::GetPString;
using platform::GetU16;
using platform::GetU32;
using platform::PutI16;
using platform::PutI32;
using platform::PutPString;
using platform::PutU16;
using platform::PutU32;

}  // namespace hostbbs
