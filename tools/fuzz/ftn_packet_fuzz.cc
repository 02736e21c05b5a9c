// A packet from the network, read as the import reads it: the packet, then each of its
// messages as an ad.
//
// Whatever the bytes, reading stops within the limits; every text read is within its
// width; a whole packet written again reads back the same; what follows a message,
// behind the header, reads as the messages after it (how a run keeps the rest of a
// packet); an ad read from a message has no control bytes in its texts, written as a
// message again reads back the same ad, and passed on with new SEEN-BY and PATH lines
// is still the same ad.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ads/echo_message.h"
#include "ads/ftn_packet.h"
#include "fuzz_support.h"

namespace {

bool Clean(const std::string& s, size_t width) {
  if (s.size() > width) return false;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

// Passed on with new SEEN-BY and PATH lines, the message is still the same ad.
void CheckPassedOn(const ads::PackedMessage& m, const ads::EchoAd& ad) {
  std::vector<ads::NetNode> seen_by = ad.seen_by, path = ad.path;
  seen_by.push_back({1, 1});
  path.push_back({1, 1});
  ads::PackedMessage passed_on = m;
  passed_on.text = ads::WithSeenByAndPath(m.text, seen_by, path);
  ads::EchoAd forwarded;
  std::string error;
  FUZZ_CHECK(ads::ReadEchoAd(passed_on, forwarded, error));
  FUZZ_CHECK(forwarded.msgid == ad.msgid && forwarded.ad_id == ad.ad_id);
  FUZZ_CHECK(forwarded.kind == ad.kind && forwarded.category == ad.category);
  FUZZ_CHECK(forwarded.heading == ad.heading && forwarded.lines == ad.lines);
  FUZZ_CHECK(forwarded.origin_board == ad.origin_board);
  FUZZ_CHECK(forwarded.origin_address == ad.origin_address);

  FUZZ_CHECK(forwarded.has_origin);
}

void CheckAd(const ads::PackedMessage& m) {
  ads::EchoAd ad;
  std::string error;
  if (!ads::ReadEchoAd(m, ad, error)) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  FUZZ_CHECK(Clean(ad.area, ads::kEchoAreaWidth));
  FUZZ_CHECK(Clean(ad.msgid, ads::kEchoIdWidth) && !ad.msgid.empty());
  FUZZ_CHECK(Clean(ad.ad_id, ads::kEchoIdWidth) && !ad.ad_id.empty());
  FUZZ_CHECK(Clean(ad.category, ads::kEchoCategoryWidth));
  FUZZ_CHECK(Clean(ad.poster, ads::kPosterNameWidth));
  FUZZ_CHECK(Clean(ad.heading, ads::kHeadingWidth));
  FUZZ_CHECK(Clean(ad.origin_board, ads::kEchoBoardWidth));
  for (const std::string& line : ad.lines) FUZZ_CHECK(Clean(line, ads::kTextLineWidth));
  FUZZ_CHECK(ad.seen_by.size() <= ads::kEchoMaxNetNodes);
  FUZZ_CHECK(ad.path.size() <= ads::kEchoMaxNetNodes);
  FUZZ_CHECK(ad.post_date >= 0);
  if (ad.anonymous) FUZZ_CHECK(ad.poster == "Anonymous");

  if (ad.has_origin) CheckPassedOn(m, ad);

  ads::FtnAddress origin;
  if (!ads::ParseFtnAddress(ad.origin_address, origin)) return;
  ads::EchoAd again;
  FUZZ_CHECK(ads::ReadEchoAd(ads::MakeEchoMessage(ad, origin, origin, m.date_time), again, error));
  FUZZ_CHECK(again.area == ad.area && again.msgid == ad.msgid && again.ad_id == ad.ad_id);
  FUZZ_CHECK(again.kind == ad.kind && again.category == ad.category);
  FUZZ_CHECK(again.post_date == ad.post_date && again.anonymous == ad.anonymous);
  FUZZ_CHECK(again.poster == ad.poster && again.heading == ad.heading);
  FUZZ_CHECK(again.origin_board == ad.origin_board && again.origin_address == ad.origin_address);
  FUZZ_CHECK(again.seen_by == ad.seen_by && again.path == ad.path);
  if (ad.kind != ads::EchoAdKind::kRemove) FUZZ_CHECK(again.lines == ad.lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ads::PacketLimits limits;
  limits.max_messages = 64;
  limits.max_text = 4096;
  const std::string_view bytes = fuzz::AsText(data, size);
  const ads::ReadPacket r = ads::DecodePacket(bytes, limits);
  FUZZ_CHECK(r.complete == r.error.empty());
  FUZZ_CHECK(r.message_ends.size() == r.messages.size());
  for (size_t i = 0; i < r.message_ends.size(); ++i) {
    FUZZ_CHECK(r.message_ends[i] <= size);
    FUZZ_CHECK(r.message_ends[i] > (i == 0 ? ads::kPacketHeaderSize : r.message_ends[i - 1]));
  }
  if (!r.messages.empty()) {
    const std::string rest = std::string(bytes.substr(0, ads::kPacketHeaderSize)) +
                             std::string(bytes.substr(r.message_ends[0]));
    const ads::ReadPacket tail = ads::DecodePacket(rest, limits);
    FUZZ_CHECK(tail.messages.size() + 1 >= r.messages.size());
    for (size_t i = 1; i < r.messages.size(); ++i) {
      FUZZ_CHECK(tail.messages[i - 1].text == r.messages[i].text);
    }
    FUZZ_CHECK(tail.complete == r.complete || r.at_message_limit);
  }
  FUZZ_CHECK(r.messages.size() <= limits.max_messages);
  FUZZ_CHECK(r.header.password.size() <= ads::kPacketPasswordWidth);
  for (const ads::PackedMessage& m : r.messages) {
    FUZZ_CHECK(m.date_time.size() <= ads::kMessageDateWidth);
    FUZZ_CHECK(m.to.size() <= ads::kMessageNameWidth && m.from.size() <= ads::kMessageNameWidth);
    FUZZ_CHECK(m.subject.size() <= ads::kMessageSubjectWidth);
    FUZZ_CHECK(m.text.size() <= limits.max_text);
    CheckAd(m);
  }
  if (r.complete) {
    const ads::ReadPacket again =
        ads::DecodePacket(ads::EncodePacket(r.header, r.messages), limits);
    FUZZ_CHECK(again.complete && again.messages.size() == r.messages.size());
    for (size_t i = 0; i < r.messages.size(); ++i) {
      const ads::PackedMessage &a = r.messages[i], &b = again.messages[i];
      FUZZ_CHECK(a.text == b.text && a.subject == b.subject && a.from == b.from && a.to == b.to);
      FUZZ_CHECK(a.date_time == b.date_time && a.attribute == b.attribute);
    }
  }
  return 0;
}
