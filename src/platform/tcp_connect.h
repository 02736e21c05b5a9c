// A TCP connection the door makes itself, for hosts that open a port and wait for
// the door to connect instead of handing it a descriptor.
#pragma once

#include <string>

namespace platform {

// "HOST:PORT" (an IPv6 address in brackets, "[::1]:2323"), port 1..65535. False when
// the text is not of that form.
bool ParseHostPort(const std::string& text, std::string& host, int& port);

// Connects to `host` (a name or a numeric address) on `port`, waiting at most
// `timeout_ms` for the connection (looking up a name that needs DNS can take longer;
// hosts give a numeric address or localhost). Returns the connected socket (close-on-exec, Nagle
// off), or -1 when the name does not resolve, the connection is refused, time runs out, or a
// SIGTERM or SIGHUP arrives meanwhile.
int TcpConnect(const std::string& host, int port, int timeout_ms);

// Why the last TcpConnect failed ("connection refused", "timed out after 5 s", ...);
// empty when it succeeded.
std::string TcpConnectFailure();

}  // namespace platform
