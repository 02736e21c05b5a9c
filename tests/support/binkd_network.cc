#include "support/binkd_network.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// Ten attempts at a port: each failure means another program took the one probed.
constexpr int kPortAttempts = 10;
// binkd listens within milliseconds; this much means it hangs.
constexpr int kListenTimeoutMs = 20000;
// How long binkd gets to end on SIGTERM before it is killed.
constexpr int kEndTimeoutMs = 5000;

void PauseBriefly() {
  const struct timespec ts = {0, 2 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

// A port of 127.0.0.1 free at this moment: the kernel's choice for a socket bound to
// port 0. Another program may take it before binkd binds it; StartServer retries.
int ProbePort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFrom(const std::string& path, size_t offset) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  f.seekg(static_cast<std::streamoff>(offset));
  if (f) ss << f.rdbuf();
  return ss.str();
}

size_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// binkd with `args`, in a process group of its own (so that its session processes
// end with it), killed should this process die, its standard files /dev/null.
pid_t StartBinkd(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> all = {BinkdProgram()};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv(all.size() + 1, nullptr);
    std::transform(all.begin(), all.end(), argv.begin(), [](std::string& a) { return a.data(); });
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // either side may get there first
  return pid;
}

// Whether the child has ended; it stays unreaped, so its process group's number
// cannot be given to another process meanwhile.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Ends binkd and what it started: SIGTERM (binkd then removes its busy flags), SIGKILL
// for what is left. Its exit code, 128 + the signal when a signal ended it.
int EndBinkd(pid_t pid, long* peak_rss_kb = nullptr) {
  if (!Ended(pid)) {
    kill(-pid, SIGTERM);
    if (!WaitUntil([&] { return Ended(pid); }, kEndTimeoutMs)) kill(-pid, SIGKILL);
  }
  kill(-pid, SIGKILL);  // sessions it forked that are still there
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  // The largest of the process's and of the children it waited for.
  if (peak_rss_kb != nullptr) *peak_rss_kb = usage.ru_maxrss;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    PauseBriefly();
  }
  return true;
}

std::string BinkdProgram() {
  const char* env = std::getenv("PATH");
  std::string path = env != nullptr ? env : "";
  path += ":/usr/sbin:/usr/local/sbin";
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string p = dir + "/binkd";
    if (!dir.empty() && access(p.c_str(), X_OK) == 0) return p;
  }
  return "/usr/sbin/binkd";
}

std::vector<std::string> FileNamesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

BinkdNetwork::BinkdNetwork(int boards) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr ? tmp : "/tmp") + "/zorvik-binkd-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  root_ = tmpl;
  for (int i = 0; i < boards; ++i) {
    BinkdBoard b;
    b.letter = std::string(1, static_cast<char>('A' + i));
    b.address = "2:250/" + std::to_string(i + 1);
    b.root = root_ + "/" + std::string(1, static_cast<char>('a' + i));
    b.door = b.root + "/door";
    b.inbound = b.root + "/inbound";
    b.insecure = b.root + "/insecure";
    b.temp = b.root + "/tmp";
    b.outbound = b.root + "/outbound";
    for (const std::string* d : {&b.door, &b.inbound, &b.insecure, &b.temp, &b.outbound}) {
      fs::create_directories(*d);
    }
    b.port = ProbePort();
    boards_.push_back(b);
  }
}

BinkdNetwork::~BinkdNetwork() {
  for (int i = 0; i < size(); ++i) StopServer(i);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void BinkdNetwork::Link(int a, int b, const std::string& a_password,
                        const std::string& b_password) {
  links_.push_back({a, b, a_password, b_password.empty() ? a_password : b_password});
}

std::string BinkdNetwork::BinkdConf(int i) const {
  const BinkdBoard& b = board(i);
  std::string c = "domain fidonet " + b.outbound + " 2\n" + "address " + b.address + "@fidonet\n" +
                  "sysname \"Board " + b.letter + "\"\n" + "sysop \"Sysop\"\n" +
                  "location \"Loopback\"\n" + "nodeinfo 115200,TCP,BINKP\n" +
                  "listen 127.0.0.1:" + std::to_string(b.port) + "\n" + "inbound " + b.inbound +
                  "\n" + "inbound-nonsecure " + b.insecure + "\n" + "temp-inbound " + b.temp +
                  "\n" + "log " + b.root + "/binkd.log\n" + "loglevel 4\n" + "conlog 0\n";
  for (const Linked& l : links_) {
    if (l.a != i && l.b != i) continue;
    const BinkdBoard& peer = board(l.a == i ? l.b : l.a);
    c += "node " + peer.address + "@fidonet 127.0.0.1:" + std::to_string(peer.port) + " " +
         (l.a == i ? l.a_password : l.b_password) + "\n";
  }
  return c;
}

std::string BinkdNetwork::EchoSettings(int i) const {
  const BinkdBoard& b = board(i);
  std::string c = "Area ZORVIK.ADS\nAddress " + b.address + "\nBoard Board " + b.letter + "\n";
  for (const Linked& l : links_) {
    if (l.a == i || l.b == i) c += "Link " + board(l.a == i ? l.b : l.a).address + "\n";
  }
  return c + "Inbound " + b.inbound + "\nOutbound " + b.outbound + "\n" + b.more_echo_settings;
}

void BinkdNetwork::AddEchoSetting(int i, const std::string& line) {
  boards_[static_cast<size_t>(i)].more_echo_settings += line + "\n";
}

void BinkdNetwork::WriteSettings() {
  for (int i = 0; i < size(); ++i) {
    WriteFile(board(i).root + "/binkd.conf", BinkdConf(i));
    WriteFile(board(i).door + "/ads-echo.cfg", EchoSettings(i));
  }
}

bool BinkdNetwork::StartServer(int i, std::string& error) {
  BinkdBoard& b = boards_[static_cast<size_t>(i)];
  const std::string log = b.root + "/binkd.log";
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    if (attempt > 0) {
      b.port = ProbePort();
      WriteSettings();
    }
    const size_t log_before = SizeOf(log);
    const std::string listening = "listen on 127.0.0.1:" + std::to_string(b.port);
    const pid_t pid = StartBinkd({"-s", b.root + "/binkd.conf"}, b.root);
    if (pid < 0) {
      error = "cannot start binkd";
      return false;
    }
    bool listens = false;
    WaitUntil(
        [&] {
          listens = ReadFrom(log, log_before).find(listening) != std::string::npos;
          return listens || Ended(pid);
        },
        kListenTimeoutMs);
    if (listens) {
      b.server = pid;
      return true;
    }
    // Ended: the port was taken (binkd says so in its log and ends).
    EndBinkd(pid);
  }
  error = "binkd of board " + b.letter + " did not listen; its log:\n" + ReadFrom(log, 0);
  return false;
}

bool BinkdNetwork::StartServers(std::string& error) {
  for (int i = 0; i < size(); ++i) {
    if (!StartServer(i, error)) return false;
  }
  return true;
}

int BinkdNetwork::StopServer(int i, long* peak_rss_kb) {
  BinkdBoard& b = boards_[static_cast<size_t>(i)];
  if (b.server < 0) return -1;
  const int code = EndBinkd(b.server, peak_rss_kb);
  b.server = -1;
  return code;
}

int BinkdNetwork::Poll(int from, int to, int timeout_ms, long* peak_rss_kb) {
  const BinkdBoard& b = board(from);
  const pid_t pid = StartBinkd({"-p", "-P", board(to).address, b.root + "/binkd.conf"}, b.root);
  if (pid < 0) return -1;
  const bool ended = WaitUntil([&] { return Ended(pid); }, timeout_ms);
  const int code = EndBinkd(pid, peak_rss_kb);
  return ended ? code : -1;
}

}  // namespace testsupport
