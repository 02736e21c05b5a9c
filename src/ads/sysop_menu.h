#pragma once

namespace ads {
// The sysop's functions (caller named exactly "SYSOP").
void SysopMenu();
}  // namespace ads
