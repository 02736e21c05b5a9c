/*
 * Turns an ad into the text of an echomail message and back, and rewrites the routing lines of a
 * message that is passed on. MakeEchoMessage puts the AREA line first, then the kludges, the ad's
 * lines, the tear and origin lines, and last SEEN-BY and PATH; ReadEchoAd relies on that order to
 * tell the ad's own lines from the rest. Both use the same table of kinds and the same cleaning
 * helpers, so a change to one side usually needs the other changed too. No state is kept between
 * calls.
 */
#include "ads/echo_message.h"

#include <algorithm>

#include "doorkit/text.h"

namespace ads {

namespace {

constexpr char kKludge = '\x01';
constexpr const char* kAnonymousName = "Anonymous";
constexpr const char* kAreaStart = "AREA:";
constexpr const char* kSeenByStart = "SEEN-BY:";
constexpr const char* kPathStart = "\x01PATH:";
// SEEN-BY and PATH lines stay within this width, as FTS-0004 asks.
constexpr size_t kNetNodeLineWidth = 79;

struct KindName {
  EchoAdKind kind;
  const char* name;
};
constexpr KindName kKinds[] = {
    {EchoAdKind::kNew, "NEW"}, {EchoAdKind::kEdit, "EDIT"}, {EchoAdKind::kRemove, "REMOVE"}};

// A text from the network or for it: no control bytes (a CR would end a line), cut to
// its width.
std::string Strip(std::string_view s, size_t width) {
  std::string t = doorkit::WithoutControlBytes(s);
  if (t.size() > width) t.resize(width);
  return t;
}

// Names, tags and kludge values.
std::string Clean(std::string_view s, size_t width) { return CleanNetworkText(s, width); }

// The last origin line's index (after the AREA line), or the number of lines.
size_t OriginLine(const std::vector<std::string_view>& lines) {
  for (size_t i = lines.size(); i-- > 1;) {
    if (lines[i].starts_with(kEchoOriginStart)) return i;
  }
  return lines.size();
}

// Plain digits only, no sign or blanks. Nine digits at most keep the value within 999999999, so it
// cannot overflow; `out` is untouched on failure.
bool ParseDigits(std::string_view s, int32_t& out) {
  if (s.empty() || s.size() > 9) return false;
  int32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

void AppendLine(std::string& out, std::string_view line) {
  out += line;
  out.push_back('\r');
}

// SEEN-BY or PATH lines of the list, each below the line width.
void AppendNetNodeLines(std::string& out, std::string_view head, const std::vector<NetNode>& list) {
  std::string line(head);
  uint32_t net = 0x10000;  // no net yet: the first entry names its net
  for (const NetNode& nn : list) {
    // A new line names its net again.
    const std::string node = std::to_string(nn.node);
    const std::string whole = std::to_string(nn.net) + '/' + node;
    // The entry is measured as it would be written, with its blank: 1/2, 1/3, 2/3 become " 1/2 3
    // 2/3" after the head. The second test keeps a line that is still only its head from being
    // written without entries.
    if (line.size() + 1 + (nn.net == net ? node : whole).size() > kNetNodeLineWidth &&
        line.size() > head.size()) {
      AppendLine(out, line);
      line = head;
      net = 0x10000;
    }
    line += ' ';
    line += nn.net == net ? node : whole;
    net = nn.net;
  }
  if (line.size() > head.size()) AppendLine(out, line);
}

}  // namespace

// A CR ends a line and one LF at the start of a line is dropped, so "a\r\nb\r" gives "a" and "b",
// with no empty line after the last CR. The views point into `text`, which must outlive them.
std::vector<std::string_view> MessageLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t cr = text.find('\r');
    std::string_view line = text.substr(0, cr);
    if (!line.empty() && line.front() == '\n') line.remove_prefix(1);
    lines.push_back(line);
    text.remove_prefix(cr == std::string_view::npos ? text.size() : cr + 1);
  }
  return lines;
}

// Blanks go after the cut, so none is left at the end.
std::string CleanNetworkText(std::string_view s, size_t width) {
  // Control bytes go first, so that blanks behind them count as leading ones, and leading blanks
  // go before the cut, so that they use up no width: "  ab  cd" at width 4 is cut to "ab  " and
  // ends as "ab".
  std::string t = Strip(s, std::string::npos);
  const size_t b = t.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  t = Strip(std::string_view(t).substr(b), width);
  t.resize(t.find_last_not_of(' ') + 1);
  return t;
}

// A bare node takes the net named before it: "1/2 3 4/5 6" gives 1/2, 1/3, 4/5, 4/6. The net is
// forgotten between calls, which is why the writer names it again on each line. The bound counts
// what `out` already holds, so several lines share it.
void ParseNetNodes(std::string_view text, std::vector<NetNode>& out) {
  int32_t net = -1;
  while (!text.empty() && out.size() < kEchoMaxNetNodes) {
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) break;
    text.remove_prefix(b);
    const std::string_view token = text.substr(0, text.find(' '));
    text.remove_prefix(token.size());
    const size_t slash = token.find('/');
    int32_t a = 0, n = 0;
    if (slash == std::string_view::npos) {
      if (net >= 0 && ParseDigits(token, n) && n <= 0xFFFF) {
        out.push_back({static_cast<uint16_t>(net), static_cast<uint16_t>(n)});
      }
    } else if (ParseDigits(token.substr(0, slash), a) && a <= 0xFFFF &&
               ParseDigits(token.substr(slash + 1), n) && n <= 0xFFFF) {
      net = a;
      out.push_back({static_cast<uint16_t>(a), static_cast<uint16_t>(n)});
    }
  }
}

PackedMessage MakeEchoMessage(const EchoAd& ad, const FtnAddress& from, const FtnAddress& to,
                              std::string_view date_time) {
  PackedMessage m;
  m.orig_net = from.net;
  m.orig_node = from.node;
  m.dest_net = to.net;
  m.dest_node = to.node;
  m.date_time = std::string(date_time);
  m.to = "All";
  m.from = ad.anonymous ? kAnonymousName : Clean(ad.poster, kMessageNameWidth);
  m.subject = Strip(ad.heading, kMessageSubjectWidth);

  std::string& t = m.text;
  t += kAreaStart;
  AppendLine(t, Clean(ad.area, kEchoAreaWidth));
  const auto kludge = [&t](std::string_view name, std::string_view value) {
    t += kKludge;
    t += name;
    t += ": ";
    AppendLine(t, value);
  };
  kludge("MSGID", Clean(ad.msgid, kEchoIdWidth));
  kludge("ZADS-AD", Clean(ad.ad_id, kEchoIdWidth));
  for (const KindName& k : kKinds) {
    if (k.kind == ad.kind) kludge("ZADS-KIND", k.name);
  }
  kludge("ZADS-CATEGORY", Clean(ad.category, kEchoCategoryWidth));
  // A negative date goes out as 0, since ParseDigits takes no minus sign and ReadEchoAd would
  // refuse the whole message.
  kludge("ZADS-DATE", std::to_string(ad.post_date < 0 ? 0 : ad.post_date));
  kludge("ZADS-ANON", ad.anonymous ? "1" : "0");
  if (ad.kind != EchoAdKind::kRemove) {
    // With control bytes stripped, a line of the ad cannot pose as a kludge. One that looks like
    // an origin line does no harm either: the real one comes later, and OriginLine takes the last.
    for (const std::string& line : ad.lines) AppendLine(t, Strip(line, kTextLineWidth));
  }
  AppendLine(t, kEchoTearLine);
  t += kEchoOriginStart;
  t += Clean(ad.origin_board, kEchoBoardWidth);
  t += " (";
  t += FtnAddressText(from);
  AppendLine(t, ")");
  AppendNetNodeLines(t, kSeenByStart, ad.seen_by);
  AppendNetNodeLines(t, kPathStart, ad.path);
  return m;
}

// Works on a local ad and hands it over only at the end, so on failure `out` is unchanged and
// `error` says why.
bool ReadEchoAd(const PackedMessage& m, EchoAd& out, std::string& error) {
  const std::vector<std::string_view> lines = MessageLines(m.text);
  if (lines.empty() || !lines[0].starts_with(kAreaStart)) {
    error = "no AREA line";
    return false;
  }
  EchoAd ad;
  ad.area = Clean(lines[0].substr(5), kEchoAreaWidth);
  // The ad's lines run up to the tear line before the last origin line (or to that
  // origin line, or to the end); SEEN-BY lines count only after the origin.
  const size_t origin = OriginLine(lines);
  size_t body_end = origin;
  // With the tear line at 3 and the origin at 4, the ad's lines end before 3. The test for origin
  // > 1 keeps the AREA line from being taken for a tear line.
  if (origin < lines.size() && origin > 1 && lines[origin - 1].starts_with("---")) --body_end;

  std::string kind_name;
  bool have_kind = false, have_date = false, have_category = false;
  size_t body_lines = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.front() == kKludge) {
      line.remove_prefix(1);
      const size_t colon = line.find(':');
      const std::string_view name = line.substr(0, colon);
      const std::string_view value =
          colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
      // The first MSGID and ad identity that are not empty count; for kind, category and date the
      // first line counts, even when its value is empty.
      if (name == "MSGID" && ad.msgid.empty()) {
        ad.msgid = Clean(value, kEchoIdWidth);
      } else if (name == "ZADS-AD" && ad.ad_id.empty()) {
        ad.ad_id = Clean(value, kEchoIdWidth);
      } else if (name == "ZADS-KIND" && !have_kind) {
        kind_name = Clean(value, std::string::npos);
        have_kind = true;
      } else if (name == "ZADS-CATEGORY" && !have_category) {
        ad.category = Clean(value, kEchoCategoryWidth);
        have_category = true;
      } else if (name == "ZADS-DATE" && !have_date) {
        if (!ParseDigits(Clean(value, std::string::npos), ad.post_date)) {
          error = "a post date that is no number";
          return false;
        }
        have_date = true;
      } else if (name == "ZADS-ANON") {
        // Anything but a plain 0 keeps the poster's name off this board.
        ad.anonymous = Clean(value, std::string::npos) != "0";
      } else if (name == "PATH") {
        ParseNetNodes(doorkit::WithoutControlBytes(value), ad.path);
      }
    } else if (i < body_end) {
      // Lines past kTextLineCount are dropped without an error.
      if (body_lines < kTextLineCount) ad.lines[body_lines] = Strip(line, kTextLineWidth);
      ++body_lines;
    } else if (i == origin) {
      ad.has_origin = true;
      std::string_view o = line.substr(std::string_view(kEchoOriginStart).size());
      // The last parenthesis is searched for, so a board name may hold some itself: "The (Old)
      // Barn (1:2/3)" gives the address 1:2/3 and the board "The (Old) Barn". When no address can
      // be read there, the whole text stays as the board's name.
      const size_t open = o.rfind('(');
      FtnAddress a;
      if (open != std::string_view::npos && o.back() == ')' &&
          ParseFtnAddress(o.substr(open + 1, o.size() - open - 2), a)) {
        // Written anew from the parsed address, so that the importer can compare senders as text.
        ad.origin_address = FtnAddressText(a);
        o = o.substr(0, open);
      }
      ad.origin_board = Clean(o, kEchoBoardWidth);
    } else if (i > origin && line.starts_with(kSeenByStart)) {
      ParseNetNodes(doorkit::WithoutControlBytes(line.substr(8)), ad.seen_by);
    }
  }
  if (ad.msgid.empty() || ad.ad_id.empty()) {
    error = "no MSGID or ad identity";
    return false;
  }
  // The match is exact, upper case included; a message without a kind line has an empty name here
  // and is refused.
  const KindName* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                      [&](const KindName& k) { return kind_name == k.name; });
  if (kind == std::end(kKinds)) {
    error = "an unknown kind of ad message";
    return false;
  }
  ad.kind = kind->kind;
  if (ad.kind != EchoAdKind::kRemove && ad.category.empty()) {
    error = "a new ad or edit without a category";
    return false;
  }
  // For an anonymous ad the name in the message is ignored, whatever it holds.
  ad.poster = ad.anonymous ? kAnonymousName : Clean(m.from, kPosterNameWidth);
  if (ad.kind == EchoAdKind::kNew && ad.poster.empty()) {
    error = "a new ad without its poster's name";
    return false;
  }
  ad.heading = Strip(m.subject, kHeadingWidth);
  out = std::move(ad);
  return true;
}

bool IsEchomail(const PackedMessage& m) {
  // Only the front of the text is split, enough to hold the AREA start, so a long message is not
  // scanned to its end.
  const std::vector<std::string_view> lines =
      MessageLines(std::string_view(m.text).substr(0, kEchoAreaWidth + 8));
  return !lines.empty() && lines[0].starts_with(kAreaStart);
}

std::string WithSeenByAndPath(std::string_view text, const std::vector<NetNode>& seen_by,
                              const std::vector<NetNode>& path) {
  const std::vector<std::string_view> lines = MessageLines(text);
  const size_t origin = OriginLine(lines);
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only lines after the origin: one taken out above it would change where the ad's
    // lines end.
    if (i > origin && (lines[i].starts_with(kSeenByStart) || lines[i].starts_with(kPathStart))) {
      continue;
    }
    AppendLine(out, lines[i]);
  }
  // The new lists go at the very end, thus after the origin line, where ReadEchoAd looks for
  // SEEN-BY; an empty list adds no line.
  AppendNetNodeLines(out, kSeenByStart, seen_by);
  AppendNetNodeLines(out, kPathStart, path);
  return out;
}

}  // namespace ads
