// The netmail that an import kept for this board, delivered: each reply to an ad here
// becomes the door's reply to its poster, and the rest is kept for the sysop.
#pragma once

#include <cstddef>

namespace ads {

// Netmail that is no reply to an ad of this board, kept for the sysop in a packet of
// its own in the door directory.
constexpr const char* kNetmailKeptFile = "echo-netmail-kept.pkt";
// The netmail a node is delivering: "echo-netmail-taken.<pid>.<n>.pkt".
constexpr const char* kNetmailTakenPrefix = "echo-netmail-taken.";

struct NetmailDelivery {
  size_t delivered = 0;  // taken as replies to ads here
  size_t kept = 0;       // no such reply: moved to kNetmailKeptFile, each told once
};

// Without ads-echo.cfg nothing is read or written. Else, under the AdsLock, takes
// kNetmailInFile by renaming it to a name of this process (locked for as long as it
// delivers), with any such file a node left when it ended while delivering; then,
// outside the lock, hands each message to DeliverNetmailReply, which takes the
// AdsLock and the host base's locks itself; last, under the AdsLock again, moves what
// it did not take to kNetmailKeptFile and removes the files it took (when that file
// cannot be written, each taken file is cut down to what it did not take, for the
// next start, and no reply delivered now waits to be delivered again). One start takes
// each message; a node that ends in the middle leaves its file to the next start,
// which may deliver a reply a second time but loses none. A taken file that cannot be
// read whole is renamed *.bad and the sysop told.
NetmailDelivery DeliverKeptNetmail();

}  // namespace ads
