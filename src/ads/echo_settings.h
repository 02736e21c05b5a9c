// ads-echo.cfg: the settings that join the door to an echo area of an FTN network.
// Without the file the feature is off.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ads/ftn_packet.h"

namespace ads {

constexpr const char* kEchoSettingsFile = "ads-echo.cfg";

// How a reply to an ad from another board goes back to it as netmail.
enum class NetmailRoute {
  kNone,    // not set up: such replies are kept for the sysop
  kDirect,  // to the board of origin's own packet in the outbound
  kVia,     // into the packet of `netmail_via`, which routes it on
};

struct EchoSettings {
  std::string area;    // the echo area's tag
  FtnAddress address;  // this board's (or the door's point) address
  std::string board;   // the name in origin lines and after "@"
  std::vector<FtnAddress> links;
  std::string inbound, outbound;  // binkd's secure inbound and its outbound
  // A network category's name and the local category it is filed under.
  std::vector<std::pair<std::string, std::string>> category_map;
  std::string unknown_category;  // empty: other categories are skipped
  NetmailRoute netmail = NetmailRoute::kNone;
  FtnAddress netmail_via;  // for kVia
};

// The settings in the file's text: one `NAME VALUE` a line, names in any case, `;`
// starting a comment, blank lines ignored. Area, Address, Board, Inbound, Outbound and
// at least one Link are needed; Map is `NETWORK=LOCAL`; Netmail is `direct` or
// `via ADDRESS` (in any case). False with the reason (and
// the line's number) for anything else; `out` is then untouched.
bool ParseEchoSettings(std::string_view text, EchoSettings& out, std::string& error);

enum class EchoSettingsState { kOff, kOn, kBroken };
// ads-echo.cfg in the door directory: kOff without the file (nothing else is read),
// kOn with the settings in `out`, kBroken with the reason when it cannot be read or
// parsed.
EchoSettingsState ReadEchoSettingsFile(EchoSettings& out, std::string& error);

// The door directory's settings. False when there are none (the feature is off, and
// nothing is said) or they cannot be read or are wrong: then the sysop is told why,
// and `consequence` ("nothing sent").
bool LoadEchoSettings(EchoSettings& s, std::string_view consequence);

// A line for the sysop about the echo area (the sysop's lines and the failure log);
// with `code`, the meaning of that DOS error after it.
void TellEcho(const std::string& what, int code = 0);

}  // namespace ads
