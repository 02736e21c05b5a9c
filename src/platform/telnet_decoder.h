// The telnet protocol on the caller's input, as a pure decoder: raw bytes from the
// socket go in, the caller's data bytes and our answers to their option negotiation
// come out. It does no I/O, so it can be tested and fuzzed on its own; the line that
// owns it sends the answers.
//
// Options are kept as RFC 1143 keeps them (without its queue: we never change our
// mind while a request is out). We offer echo, suppress go-ahead and 8-bit binary, and
// let the client suppress go-ahead and go binary; everything else is refused.
//
// A passive decoder serves a socket that may or may not carry telnet (a host's relay of
// plain bytes, or the caller's own socket that the host has negotiated already): it
// offers nothing, answers what the peer asks, and takes a 0xFF that no telnet command
// follows for data, so a plain peer's bytes pass unchanged. `CommandSeen` tells the
// owner when the peer has shown that it speaks telnet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240;
constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3;
}  // namespace telnet

struct TelnetDecoder {
  // One side of an option.
  enum OptState : uint8_t { kOptNo = 0, kOptYes = 1, kOptWantYes = 2 };
  enum Rx : uint8_t { kRxData, kRxIac, kRxOption, kRxSub, kRxSubIac };

  // Answers waiting to go out are capped here: a client that floods us with requests
  // and reads nothing gets no more answers, and memory stays bounded.
  static constexpr size_t kMaxReplies = 4096;

  Rx rx = kRxData;
  uint8_t verb = 0;
  bool passive = false;       // set by the owner before the first Feed
  bool command_seen = false;  // a telnet command has come in
  bool after_cr = false;
  OptState us[256] = {};   // options we perform (WILL/WONT)
  OptState him[256] = {};  // options the client performs (DO/DONT)
  // Encoded negotiation bytes for the client, in order; the owner sends them and
  // erases what was sent.
  std::string replies;

  // Queues our opening offer (character mode: we echo and suppress go-ahead; binary
  // both ways).
  void Start();
  // Takes the protocol out of `n` raw bytes; the data bytes are written to `out` (which
  // may be `in` itself, except for a passive decoder: a 0xFF held back from the last
  // call can make its output one byte longer than `n`) and their count returned. The client's
  // Enter, CR LF or CR NUL, comes out as the CR alone.
  int Feed(const uint8_t* in, int n, uint8_t* out);
  // True once the peer has sent a telnet command (a negotiation, a subnegotiation or
  // another command after IAC): from then on its 0xFF bytes come doubled, and ours go
  // out doubled.
  bool CommandSeen() const { return command_seen; }

 private:
  void Send(uint8_t v, uint8_t opt);
  void Negotiate(uint8_t v, uint8_t opt);
};

}  // namespace platform
