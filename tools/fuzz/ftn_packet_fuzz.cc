// A packet from the network, read as the import reads it: the packet, then each of its
// messages as an ad.
//
// Whatever the bytes, reading stops within the limits; every text read is within its
// width; a whole packet written again reads back the same; an ad read from a message
// has no control bytes in its texts, and written as a message again reads back the
// same ad.
#include <cstdint>
#include <string>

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
  const ads::ReadPacket r = ads::DecodePacket(fuzz::AsText(data, size), limits);
  FUZZ_CHECK(r.complete == r.error.empty());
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
