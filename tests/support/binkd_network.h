// Boards of an FTN network on this machine, carried by the real binkd: each board a
// directory of its own with a door directory joined to the ads echo area, binkd's
// inbound, non-secure inbound, temporary inbound and outbound, and a binkd.conf whose
// server listens on a free loopback port. Every binkd started here is ended (its
// process group, sessions included) when the network goes, and with the test process
// itself should that die first.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct BinkdBoard {
  std::string letter;   // "A", "B", ...: the board is "Board A"
  std::string address;  // 2:250/1 for A, 2:250/2 for B, ...
  std::string root;     // binkd.conf and binkd.log, and the directories below
  std::string door;     // the door directory, with its ads-echo.cfg
  std::string inbound, insecure, temp, outbound;
  int port = 0;                    // where its server listens (127.0.0.1)
  pid_t server = -1;               // its running `binkd -s`, or -1
  std::string more_echo_settings;  // lines for ads-echo.cfg after the rest
};

class BinkdNetwork {
 public:
  // `boards` boards, none linked yet, all under one fresh temporary directory.
  explicit BinkdNetwork(int boards);
  // Ends every binkd still running and removes every board's directory.
  ~BinkdNetwork();
  BinkdNetwork(const BinkdNetwork&) = delete;
  BinkdNetwork& operator=(const BinkdNetwork&) = delete;

  // Links boards a and b both ways (0 is A): each names the other as a `Link` in
  // ads-echo.cfg and as a `node` in binkd.conf with the session password. A
  // `b_password` that differs from `a_password` is the password b expects from a
  // and sends to a: their sessions are refused.
  void Link(int a, int b, const std::string& a_password, const std::string& b_password = "");

  // A line for board's ads-echo.cfg beyond the area, addresses, links and binkd's
  // directories ("Netmail direct").
  void AddEchoSetting(int board, const std::string& line);

  // Writes ads-echo.cfg and binkd.conf of every board from the links made so far.
  void WriteSettings();

  // Starts board's `binkd -s` and waits until it listens; a port another program
  // took meanwhile is given up for a new one. False, with the reason, when it cannot.
  bool StartServer(int board, std::string& error);
  // Starts the server of every board.
  bool StartServers(std::string& error);

  // Ends board's server: its exit code; `peak_rss_kb`, when given, gets the largest
  // resident set of the server and the sessions it ran.
  int StopServer(int board, long* peak_rss_kb = nullptr);

  // One poll of `to` by `from` (`binkd -p -P`): binkd's exit code, or -1 when it had
  // not ended after `timeout_ms` and was killed; `peak_rss_kb` as for StopServer.
  int Poll(int from, int to, int timeout_ms, long* peak_rss_kb = nullptr);

  const BinkdBoard& board(int i) const { return boards_[static_cast<size_t>(i)]; }
  int size() const { return static_cast<int>(boards_.size()); }
  const std::string& root() const { return root_; }

 private:
  struct Linked {
    int a, b;
    std::string a_password, b_password;
  };
  std::string BinkdConf(int board) const;
  std::string EchoSettings(int board) const;

  std::string root_;
  std::vector<BinkdBoard> boards_;
  std::vector<Linked> links_;
};

// The names of the files in `dir`, sorted; none for a missing directory.
std::vector<std::string> FileNamesIn(const std::string& dir);

// The program binkd: on PATH, or where Debian puts it.
std::string BinkdProgram();

// Waits until `done()` holds, checking every few milliseconds, for at most
// `timeout_ms`; whether it came to hold.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms);

}  // namespace testsupport
