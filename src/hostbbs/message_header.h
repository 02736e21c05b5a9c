// A new message's header as its writer composes it, and the texts read back from a
// header. The layout is in message_base.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hostbbs {

// The 256-byte MessageHeader a writer hands to SaveMessage: sender, recipient and
// subject, each cut to its field; the time and date of now; every other byte 0, for
// SaveMessage to fill in numbers and links.
std::vector<uint8_t> ComposeMessageHeader(std::string_view sender, std::string_view recipient,
                                          std::string_view subject);

std::string HeaderSender(const uint8_t* header);
std::string HeaderRecipient(const uint8_t* header);
std::string HeaderSubject(const uint8_t* header);

}  // namespace hostbbs
