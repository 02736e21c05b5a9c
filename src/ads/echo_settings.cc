/*
 * Reads the echo settings, one "name value" pair a line, and tells the sysop about trouble.
 * ReadEchoSettingsFile tells an absent file (off) from one that is unreadable or wrong (broken),
 * and leaves the telling to its caller; LoadEchoSettings adds that through TellEcho.
 * ParseEchoSettings stops at the first bad line, then checks that the required settings are there.
 */
#include "ads/echo_settings.h"

#include "ads/whole_file.h"
#include "doorkit/console.h"
#include "doorkit/text.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace ads {

namespace {

std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

bool ParseEchoSettings(std::string_view text, EchoSettings& out, std::string& error) {
  // Filled apart from `out`, which therefore stays untouched when any line is bad or a required
  // one is missing.
  EchoSettings s;
  int number = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // file.
    ++number;
    // A semicolon starts a comment anywhere in the line, so no value can contain one.
    line = Trim(line.substr(0, line.find(';')));
    // Trim takes only blanks and tabs, so the CR of a CR LF ending goes separately, and then the
    // blanks that stood before it.
    if (!line.empty() && line.back() == '\r') line = Trim(line.substr(0, line.size() - 1));
    if (line.empty()) continue;
    const size_t blank = line.find_first_of(" \t");
    const std::string name = doorkit::UpperCase(line.substr(0, blank));
    const std::string value(blank == std::string_view::npos ? "" : Trim(line.substr(blank)));
    const auto bad = [&](const std::string& why) {
      error = std::string(kEchoSettingsFile) + " line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (value.empty()) return bad(name + " without a value");
    if (doorkit::WithoutControlBytes(value) != value) return bad("control characters in " + name);
    if (name == "AREA") {
      // A repeated Area line replaces the earlier one, as with the other single settings; Link and
      // Map lines add up.
      s.area = value;
    } else if (name == "ADDRESS" || name == "LINK") {
      FtnAddress a;
      if (!ParseFtnAddress(value, a)) return bad("\"" + value + "\" is no FTN address");
      if (name == "ADDRESS") {
        s.address = a;
      } else {
        s.links.push_back(a);
      }
    } else if (name == "BOARD") {
      s.board = value;
    } else if (name == "INBOUND") {
      s.inbound = value;
    } else if (name == "OUTBOUND") {
      s.outbound = value;
    } else if (name == "MAP") {
      // Split at the first '=', so "A=B=C" maps "A" to "B=C". Without an '=' `to` is empty and the
      // line is refused.
      const size_t eq = value.find('=');
      const std::string_view from = Trim(std::string_view(value).substr(0, eq));
      const std::string_view to = eq == std::string::npos
                                      ? std::string_view()
                                      : Trim(std::string_view(value).substr(eq + 1));
      if (from.empty() || to.empty()) return bad("Map needs NETWORK=LOCAL");
      s.category_map.emplace_back(from, to);
    } else if (name == "UNKNOWN") {
      s.unknown_category = value;
    } else if (name == "NETMAIL") {
      const size_t blank = value.find_first_of(" \t");
      const std::string how = doorkit::UpperCase(value.substr(0, blank));
      const std::string_view rest = blank == std::string::npos
                                        ? std::string_view()
                                        : Trim(std::string_view(value).substr(blank));
      // Anything after "direct" is refused rather than ignored; "via" with no address fails in
      // ParseFtnAddress.
      if (how == "DIRECT" && rest.empty()) {
        s.netmail = NetmailRoute::kDirect;
      } else if (how == "VIA" && ParseFtnAddress(rest, s.netmail_via)) {
        s.netmail = NetmailRoute::kVia;
      } else {
        return bad("Netmail needs \"direct\" or \"via\" and an FTN address");
      }
    } else {
      return bad("unknown setting " + name);
    }
  }
  // Names the first missing setting only, in this order. An address in zone 0 counts as missing.
  // Map, Unknown and Netmail are optional and not checked here.
  const char* missing = s.area.empty()        ? "Area"
                        : s.address.zone == 0 ? "Address"
                        : s.board.empty()     ? "Board"
                        : s.inbound.empty()   ? "Inbound"
                        : s.outbound.empty()  ? "Outbound"
                        : s.links.empty()     ? "Link"
                                              : nullptr;
  if (missing != nullptr) {
    error = std::string(kEchoSettingsFile) + ": no " + missing + " line";
    return false;
  }
  out = std::move(s);
  return true;
}

EchoSettingsState ReadEchoSettingsFile(EchoSettings& out, std::string& error) {
  // `error` is not set here, which lets SendNetmailReply word an absent file differently from a
  // broken one.
  if (!platform::FileExistsAnyAttr(kEchoSettingsFile)) return EchoSettingsState::kOff;
  std::string text;
  if (!ReadWholeFile(kEchoSettingsFile, text)) {
    error = std::string("cannot read ") + kEchoSettingsFile;
    return EchoSettingsState::kBroken;
  }
  return ParseEchoSettings(text, out, error) ? EchoSettingsState::kOn : EchoSettingsState::kBroken;
}

bool LoadEchoSettings(EchoSettings& s, std::string_view consequence) {
  std::string error;
  const EchoSettingsState state = ReadEchoSettingsFile(s, error);
  // Only a broken file is told: an absent one means that the echo is not in use, and gives false
  // silently.
  if (state == EchoSettingsState::kBroken) TellEcho(error + ": " + std::string(consequence));
  return state == EchoSettingsState::kOn;
}

// With `code` 0 the text stands alone; otherwise the meaning of the DOS error follows it.
void TellEcho(const std::string& what, int code) {
  doorkit::SysopLine("Ads echo: " + what +
                     (code != 0 ? ": " + platform::DosErrorMeaning(code) : std::string()));
}

}  // namespace ads
