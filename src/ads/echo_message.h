// An ad as an echomail message's text: the AREA line, the kludges that say which ad
// it is and what happens to it, the five lines, the tear and origin lines, SEEN-BY
// and PATH. Pure text work; a message from the network is read within bounds and
// with its control bytes stripped, as a local name would be.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ads/ad_record.h"
#include "ads/ftn_packet.h"

namespace ads {

enum class EchoAdKind { kNew, kEdit, kRemove };

// A net/node pair of SEEN-BY and PATH lines (zone and point are not in them).
struct NetNode {
  uint16_t net = 0, node = 0;
  bool operator==(const NetNode&) const = default;
};

// Widths of what a message carries besides the ad's own fields.
constexpr size_t kEchoIdWidth = 72;        // a MSGID: address, blank, serial
constexpr size_t kEchoAreaWidth = 60;      // an area tag
constexpr size_t kEchoCategoryWidth = 30;  // a category's name
constexpr size_t kEchoBoardWidth = 30;     // the origin line's board name
constexpr size_t kEchoMaxNetNodes = 512;   // SEEN-BY or PATH entries kept

struct EchoAd {
  std::string area;   // the area tag, "ZORVIK.ADS"
  std::string msgid;  // this message's MSGID value: "2:250/1 1a2b3c4d"
  std::string ad_id;  // the MSGID of the ad's first post: the ad's name for ever
  EchoAdKind kind = EchoAdKind::kNew;
  std::string category;   // by name
  int32_t post_date = 0;  // DateNumber
  bool anonymous = false;
  std::string poster;  // "Anonymous" for an anonymous ad
  std::string heading;
  std::array<std::string, kTextLineCount> lines;
  std::string origin_board;    // the origin line's text before the address
  std::string origin_address;  // the origin line's address, "2:250/1"
  bool has_origin = false;     // read: the text has an origin line
  std::vector<NetNode> seen_by, path;
};

// The packed message for the ad, from `from` to `to` (the link it goes to), dated
// `date_time` (FtnMessageDate): sender the poster, recipient "All", subject the
// heading, and the text with lines ended by CR. Texts are cut to their widths; SEEN-BY
// and PATH lines are wrapped before 80 columns.
PackedMessage MakeEchoMessage(const EchoAd& ad, const FtnAddress& from, const FtnAddress& to,
                              std::string_view date_time);

// The ad in a packed message. False with a reason for a message that is no ad message
// of this program: no AREA line, no MSGID or ad identity, an unknown kind, a date that
// is no number, a new ad or edit without a category, a new ad without its poster's
// name (none left once control bytes are stripped). Every text is stripped of
// control bytes and cut to its width; lines past the fifth are dropped.
bool ReadEchoAd(const PackedMessage& m, EchoAd& out, std::string& error);

// The tear line and the start of the origin line of the door's messages.
constexpr const char* kEchoTearLine = "--- ZORVIK";
constexpr const char* kEchoOriginStart = " * Origin: ";

// The lines of a message's text, each ended by CR (a LF that some software adds after
// the CR is no part of the next line).
std::vector<std::string_view> MessageLines(std::string_view text);

// A text from the network: without control bytes and without blanks at its ends, cut
// to `width`.
std::string CleanNetworkText(std::string_view s, size_t width);

// Whether the message belongs to an echo area (its text begins with an AREA line);
// one without is netmail.
bool IsEchomail(const PackedMessage& m);

// The text of a message with an origin line, with its SEEN-BY and PATH lines (those
// after the origin line) replaced by these lists, wrapped as MakeEchoMessage wraps
// them; every other line is kept as it was, ended by CR. (Without an origin line the
// new SEEN-BY lines would read as lines of the ad.)
std::string WithSeenByAndPath(std::string_view text, const std::vector<NetNode>& seen_by,
                              const std::vector<NetNode>& path);

// Appends the pairs of a SEEN-BY or PATH list ("250/1 2 251/3": a node alone keeps
// the net before it), at most kEchoMaxNetNodes in all; other tokens are skipped.
void ParseNetNodes(std::string_view text, std::vector<NetNode>& out);

}  // namespace ads
