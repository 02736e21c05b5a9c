// Nodes on several machines: one door directory on a GlusterFS volume that two
// independent clients mount (they stand for two machines). Doors alternating between
// the two mounts post and reply at the same time; every ad and every reply must be
// there once, unmixed, and the message base must pass the reader's checks. The same
// workload runs on a local directory as the baseline for the timings it prints.
//
// The volume is set up here: a brick in a temporary directory, glusterd started when
// it is not running, the client caches off, two mounts; everything that was started
// is taken down again. Without root, FUSE or GlusterFS the test is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "ads/ad_record.h"
#include "ads/ads_lock.h"
#include "e2e/screen_dump.h"
#include "platform/mount_caches.h"
#include "platform/program_end.h"
#include "support/door_harness.h"
#include "support/pty_process.h"
#include "support/tmux.h"

namespace {

using e2e::DumpHas;
using testsupport::PtyProcess;
using testsupport::ReadWholeFile;
using testsupport::ShellOutput;
using testsupport::TempDir;
using testsupport::WaitForFile;

constexpr int kTimeoutMs = 60000;
constexpr int kDoors = 4;
constexpr int kAdsPerDoor = 15;
constexpr int kRepliesPerDoor = 5;
constexpr int kExampleAds = 2;  // For_Sale.DAT of the bundled examples

// The smallest settings with which no client cache outlives a lock (see README).
const char* const kCachesOff[] = {"performance.write-behind",  "performance.io-cache",
                                  "performance.read-ahead",    "performance.quick-read",
                                  "performance.stat-prefetch", "performance.open-behind",
                                  "performance.readdir-ahead", "performance.nl-cache"};
constexpr const char* kMountOptions =
    "direct-io-mode=enable,attribute-timeout=0,entry-timeout=0,negative-timeout=0";

// ZORVIK_TEST_GLUSTER_MOUNT_OPTIONS and ZORVIK_TEST_GLUSTER_CACHES=on try other
// settings (to find out which of them matter); the test uses the ones above.
std::string MountOptions() {
  const char* o = std::getenv("ZORVIK_TEST_GLUSTER_MOUNT_OPTIONS");
  return o != nullptr ? o : kMountOptions;
}
bool CachesLeftOn() {
  const char* o = std::getenv("ZORVIK_TEST_GLUSTER_CACHES");
  return o != nullptr && std::string(o) == "on";
}

bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Hostname() {
  char buf[256] = {};
  gethostname(buf, sizeof buf - 1);
  return buf;
}

// A GlusterFS volume of one brick, mounted twice.
class GlusterVolume {
 public:
  // Empty when the volume can be set up here, else why not.
  static std::string Unavailable() {
    if (geteuid() != 0) return "not root, so no FUSE mount can be made";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is not usable";
    for (const char* tool : {"glusterd", "gluster", "mount.glusterfs"}) {
      if (ShellOutput(std::string("command -v ") + tool).empty())
        return std::string(tool) + " is not installed (Debian: glusterfs-server, glusterfs-client)";
    }
    return "";
  }

  // Two test runs at once (two build trees) would share one glusterd, and the one that
  // started it would take it down under the other: one volume test at a time.
  explicit GlusterVolume(const std::string& root)
      : root_(root), name_("zorvik" + std::to_string(getpid())), host_(Hostname()) {
    machine_lock_ = open("/tmp/zorvik-glusterfs-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (machine_lock_ >= 0) flock(machine_lock_, LOCK_EX);
  }

  // "" on success, else what failed.
  std::string SetUp() {
    if (!Run("pgrep -x glusterd")) {
      if (!Run("glusterd -p " + Quote(root_ + "/glusterd.pid") +
               " --log-file=" + Quote(root_ + "/glusterd.log")))
        return "glusterd does not start";
      started_glusterd_ = true;
    }
    int64_t end = NowMs() + 30000;
    while (!Run("gluster --mode=script volume list")) {
      if (NowMs() > end) return "glusterd does not answer";
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    mkdir((root_ + "/brick").c_str(), 0755);
    if (!Run("gluster --mode=script volume create " + name_ + " " + host_ + ":" + root_ +
             "/brick force"))
      return "gluster volume create " + name_ + " failed";
    created_ = true;
    for (const char* option : kCachesOff) {
      if (CachesLeftOn()) break;
      if (!Run("gluster --mode=script volume set " + name_ + " " + option + " off"))
        return std::string("volume set ") + option + " failed";
    }
    if (!CachesLeftOn() &&
        !Run("gluster --mode=script volume set " + name_ + " performance.md-cache-timeout 0"))
      return "volume set performance.md-cache-timeout failed";
    if (!Run("gluster --mode=script volume start " + name_)) return "volume start failed";
    for (int i = 0; i < 2; ++i) {
      std::string mp = root_ + "/mount" + std::to_string(i + 1);
      mkdir(mp.c_str(), 0755);
      std::string options = MountOptions().empty() ? "" : "-o " + MountOptions() + " ";
      if (!Run("mount -t glusterfs " + options + host_ + ":/" + name_ + " " + Quote(mp)))
        return "mount of " + mp + " failed";
      mounts_.push_back(mp);
    }
    return "";
  }

  ~GlusterVolume() {
    for (const std::string& mp : mounts_) {
      for (int i = 0; i < 50 && !Run("umount " + Quote(mp)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (created_) {
      Run("gluster --mode=script volume stop " + name_ + " force");
      Run("gluster --mode=script volume delete " + name_);
    }
    // The brick process is ours whoever started glusterd (a stop under load can leave it).
    Run("pkill -f " + Quote("glusterfsd.*--volfile-id " + name_ + "\\."));
    if (started_glusterd_) {
      Run("pkill -F " + Quote(root_ + "/glusterd.pid"));
      for (int i = 0; i < 100 && Run("pgrep -x glusterd"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Run("rm -rf " + Quote(root_ + "/brick"));
    // The client and brick logs glusterfs keeps by mount point and brick path.
    std::string base = root_.substr(1);
    std::replace(base.begin(), base.end(), '/', '-');
    Run("rm -f /var/log/glusterfs/" + Quote(base) + "-mount*.log /var/log/glusterfs/bricks/" +
        Quote(base) + "-brick.log");
    if (machine_lock_ >= 0) close(machine_lock_);
  }

  const std::string& Mount(int i) const { return mounts_[i]; }

  // One more client, mounted with `options` (as a sysop might have mounted it).
  std::string MountAgain(const std::string& options) {
    std::string mp = root_ + "/mount" + std::to_string(mounts_.size() + 1);
    mkdir(mp.c_str(), 0755);
    std::string o = options.empty() ? "" : "-o " + options + " ";
    if (!Run("mount -t glusterfs " + o + host_ + ":/" + name_ + " " + Quote(mp))) return "";
    mounts_.push_back(mp);
    return mp;
  }

 private:
  std::string root_, name_, host_;
  int machine_lock_ = -1;
  bool started_glusterd_ = false;
  bool created_ = false;
  std::vector<std::string> mounts_;
};

std::string CallerName(int node) {
  static const char* kNames[] = {"CALLER ONE", "CALLER TWO", "CALLER THREE", "CALLER FOUR"};
  return kNames[node - 1];
}

std::string AdHeading(int node, int i) {
  std::string heading = "n";
  heading += std::to_string(node);
  heading += '-';
  heading += std::to_string(i);
  return heading;
}

std::string ReplyText(int node, int ad) {
  return "reply from node " + std::to_string(node) + " to ad " + std::to_string(ad);
}

// DOOR.SYS of a local session on `node` for `user`.
std::string DoorSys(int node, const std::string& user) {
  std::vector<std::string> lines = {"COM0:",    "0",      "8",     std::to_string(node),
                                    "N",        "Y",      "Y",     "Y",
                                    "Y",        user,     "TOWN",  "555",
                                    "555",      "SECRET", "110",   "42",
                                    "12/21/26", "3540",   "59",    "GR",
                                    "23",       "N",      "1",     "7",
                                    "12/31/99", "5",      "Y",     "0",
                                    "0",        "0",      "99999", "12/20/26",
                                    "C:\\",     "C:\\",   "SYSOP", "Caller",
                                    "00:05",    "Y",      "Y"};
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// One node's door: a local session started from DOOR.SYS in `ads_dir`.
class NodeDoor {
 public:
  NodeDoor(int node, const std::string& node_dir, const std::string& ads_dir)
      : dump_(node_dir + "/screen.txt") {
    std::ofstream(node_dir + "/door.cfg") << "GAP\r\n" << node_dir << "\r\nTest BBS\r\n\r\n0\r\n";
    std::ofstream(node_dir + "/DOOR.SYS") << DoorSys(node, CallerName(node));
    pty_ =
        std::make_unique<PtyProcess>(std::vector<std::string>{ZORVIK_BIN, node_dir + "/door.cfg"},
                                     ads_dir, testsupport::EnvList{{"ZORVIK_SCREEN_DUMP", dump_}});
    Step("", "Enter an Option:");
  }
  // Types `keys`, then waits until the screen shows `text` and no longer `gone`.
  bool Step(const std::string& keys, const std::string& text, const std::string& gone = "") {
    pty_->Send(keys);
    bool ok = WaitForFile(
        dump_,
        [&](const std::string& d) {
          return DumpHas(d, text) && (gone.empty() || !DumpHas(d, gone));
        },
        kTimeoutMs, pty_.get());
    if (!ok) {
      std::lock_guard<std::mutex> g(failures_mutex);
      failures += "waiting for '" + text + "' after '" + keys + "':\n" + ReadWholeFile(dump_);
    }
    return ok;
  }
  int Quit() {
    pty_->Send("q");
    return pty_->Wait(kTimeoutMs);
  }

  static std::mutex failures_mutex;
  static std::string failures;

 private:
  std::string dump_;
  std::unique_ptr<PtyProcess> pty_;
};
std::mutex NodeDoor::failures_mutex;
std::string NodeDoor::failures;

// Posts this node's ads into For Sale; returns the milliseconds each save took.
std::vector<int64_t> PostAds(NodeDoor& door, int node) {
  std::vector<int64_t> took;
  if (!door.Step("p", "In which area would you like to post your ad?")) return took;
  for (int i = 1; i <= kAdsPerDoor; ++i) {
    std::string h = AdHeading(node, i);
    if (!door.Step("1", "Do you wish to remain anonymous?") || !door.Step("n", "HEADING:") ||
        !door.Step(h + "\r", "Line 1:") ||
        !door.Step("body of " + h + "\r\r\r\r\r", "Do you wish to save or abort this ad?"))
      return took;
    int64_t start = NowMs();
    if (!door.Step("s", "In which area would you like to post your ad?",
                   "Do you wish to save or abort this ad?"))
      return took;
    took.push_back(NowMs() - start);
  }
  door.Step("q", "Enter an Option:");
  return took;
}

// Answers the ads `numbers` of For Sale; returns the milliseconds each save took.
std::vector<int64_t> Reply(NodeDoor& door, int node, const std::vector<int>& numbers) {
  std::vector<int64_t> took;
  if (!door.Step("r", "In which area would you like to view the ads?")) return took;
  for (int n : numbers) {
    if (!door.Step("1", "Enter number or Q to quit:") ||
        !door.Step(std::to_string(n) + "\r", "[R]eply, [N]ext, [P]revious or [Q]uit:") ||
        !door.Step("r", "Line 1:") ||
        !door.Step(ReplyText(node, n) + "\r\r\r\r\r", "save or abort this reply?"))
      return took;
    int64_t start = NowMs();
    if (!door.Step("s", "[R]eply, [N]ext, [P]revious or [Q]uit:", "save or abort this reply?"))
      return took;
    took.push_back(NowMs() - start);
    if (!door.Step("q", "In which area would you like to view the ads?")) return took;
  }
  door.Step("q", "Enter an Option:");
  return took;
}

struct Figures {
  std::vector<int64_t> post_ms, reply_ms;
};

std::string Summary(std::vector<int64_t> v) {
  if (v.empty()) return "none";
  std::sort(v.begin(), v.end());
  return std::to_string(v.front()) + "/" + std::to_string(v[v.size() / 2]) + "/" +
         std::to_string(v.back()) + " ms (min/median/max of " + std::to_string(v.size()) + ")";
}

// Lays out the door directory and an 8-node host in `ads_dir`.
void LayOutDoorDirectory(const std::string& ads_dir) {
  mkdir(ads_dir.c_str(), 0755);
  testsupport::CopyExamples(ads_dir);
  std::string b = std::string(ZORVIK_TOOLS_DIR) + "/host_builder";
  std::string cmd = "cd " + Quote(ads_dir) +
                    " && rm -rf data mail CONFIG.SL2 && mkdir data mail && " + b +
                    " . config --nodes 8 --data-dir 'data\\' && " + b + " data nodes 8 && " + b +
                    " data chat 8 && " + b + " data users";
  for (int node = 1; node <= kDoors; ++node) {
    cmd += ' ';
    cmd += Quote(CallerName(node));
  }
  cmd += " SYSOP && " + b + " data subboards 'MAIL=mail\\' && " + b + " mail base MAIL";
  ASSERT_TRUE(Run(cmd)) << cmd;
}

// The workload: kDoors doors, odd nodes on `dir_a`, even ones on `dir_b` (the same
// door directory seen through two clients), all posting at once, then all replying.
void PostAndReplyFromTwoClients(const std::string& dir_a, const std::string& dir_b,
                                const std::string& node_root, Figures& fig) {
  NodeDoor::failures.clear();
  std::vector<std::unique_ptr<NodeDoor>> doors;
  for (int node = 1; node <= kDoors; ++node) {
    std::string nd = node_root + "/node" + std::to_string(node);
    mkdir(nd.c_str(), 0755);
    doors.push_back(std::make_unique<NodeDoor>(node, nd, node % 2 ? dir_a : dir_b));
  }
  ASSERT_EQ(NodeDoor::failures, "");

  std::mutex m;
  auto all_at_once = [&](const std::function<std::vector<int64_t>(int)>& work,
                         std::vector<int64_t>& into) {
    std::vector<std::thread> threads;
    for (int node = 1; node <= kDoors; ++node) {
      threads.emplace_back([&, node] {
        std::vector<int64_t> took = work(node);
        std::lock_guard<std::mutex> g(m);
        into.insert(into.end(), took.begin(), took.end());
      });
    }
    for (std::thread& t : threads) t.join();
  };
  all_at_once([&](int node) { return PostAds(*doors[node - 1], node); }, fig.post_ms);
  ASSERT_EQ(NodeDoor::failures, "");

  // Every ad once, whole, under its poster's name.
  std::string sale = ReadWholeFile(dir_a + "/For_Sale.DAT");
  ASSERT_EQ(sale.size(),
            static_cast<size_t>(kExampleAds + kDoors * kAdsPerDoor) * ads::kAdRecordSize);
  std::map<std::string, int> seen;
  std::vector<ads::AdRecord> ads_in_file;
  for (size_t off = 0; off < sale.size(); off += ads::kAdRecordSize) {
    ads_in_file.push_back(ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(sale.data()) + off));
  }
  for (size_t i = kExampleAds; i < ads_in_file.size(); ++i) {
    const ads::AdRecord& ad = ads_in_file[i];
    ++seen[ad.Heading];
    EXPECT_EQ(ad.TextLines[0], "body of " + ad.Heading);
    int node = ad.Heading.size() > 1 ? ad.Heading[1] - '0' : 0;
    EXPECT_TRUE(node >= 1 && node <= kDoors) << ad.Heading;
    if (node >= 1 && node <= kDoors) {
      EXPECT_EQ(ad.PosterName, CallerName(node));
    }
  }
  for (int node = 1; node <= kDoors; ++node) {
    for (int i = 1; i <= kAdsPerDoor; ++i)
      EXPECT_EQ(seen[AdHeading(node, i)], 1) << AdHeading(node, i);
  }

  // Door k answers ads k+2, k+2+kDoors, ... : twenty different ads of all posters.
  std::map<int, std::vector<int>> to_answer;
  for (int node = 1; node <= kDoors; ++node) {
    for (int j = 0; j < kRepliesPerDoor; ++j)
      to_answer[node].push_back(kExampleAds + node + kDoors * j);
  }
  all_at_once([&](int node) { return Reply(*doors[node - 1], node, to_answer[node]); },
              fig.reply_ms);
  ASSERT_EQ(NodeDoor::failures, "");
  for (auto& d : doors) EXPECT_EQ(d->Quit(), 0);

  // Every reply once, from its sender to the ad's poster, carrying its own text.
  std::string listing = ShellOutput(std::string(ZORVIK_TOOLS_DIR) + "/msgbase_reader " +
                                    Quote(dir_b + "/mail") + " MAIL; echo exit=$?");
  EXPECT_NE(listing.find("\nOK\nexit=0"), std::string::npos) << listing;
  std::map<std::string, std::string> header_of_text;  // reply text -> its message's header
  std::map<std::string, int> count;
  std::istringstream in(listing);
  std::string line, header;
  while (std::getline(in, line)) {
    if (line.rfind("  #", 0) == 0) header = line;
    size_t p = line.find("reply from node ");
    if (p != std::string::npos && line.rfind("    |", 0) == 0) {
      std::string text = line.substr(p);
      ++count[text];
      header_of_text[text] = header;
    }
  }
  EXPECT_EQ(count.size(), static_cast<size_t>(kDoors * kRepliesPerDoor)) << listing;
  for (int node = 1; node <= kDoors; ++node) {
    for (int n : to_answer[node]) {
      std::string text = ReplyText(node, n);
      SCOPED_TRACE(text);
      EXPECT_EQ(count[text], 1);
      const ads::AdRecord& ad = ads_in_file[n - 1];
      EXPECT_NE(header_of_text[text].find("from \"" + CallerName(node) + "\" to \"" +
                                          ad.PosterName + "\""),
                std::string::npos)
          << header_of_text[text];
    }
  }
  EXPECT_FALSE(std::ifstream(dir_a + "/lock.rec").good()) << "lock.rec left behind";
}

// How long a node waits for a lock released on the other client, in milliseconds:
// the holder releases it at a time it writes down, the waiter notes when it has it.
std::vector<int64_t> LockHandOverDelays(const std::string& holder_dir,
                                        const std::string& waiter_dir, int rounds) {
  std::vector<int64_t> delays;
  for (int r = 0; r < rounds; ++r) {
    int ready[2], released[2];
    if (pipe(ready) != 0 || pipe(released) != 0) return delays;
    pid_t holder = fork();
    if (holder == 0) {
      ads::ResetAdsLockAfterFork();
      int code = 0;
      try {
        if (chdir(holder_dir.c_str()) != 0) _exit(2);
        ads::AcquireAdsLock();
        char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int64_t at = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
        ads::ReleaseAdsLock();
        if (write(released[1], &at, sizeof at) != sizeof at) _exit(2);
      } catch (const platform::ProgramEnd&) {
        code = 1;
      }
      platform::RunExitSteps();
      _exit(code);
    }
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    pid_t waiter = fork();
    if (waiter == 0) {
      ads::ResetAdsLockAfterFork();
      if (chdir(waiter_dir.c_str()) != 0) _exit(2);
      try {
        ads::AcquireAdsLock();
        int64_t at = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
        ads::ReleaseAdsLock();
        if (write(ready[1], &at, sizeof at) != sizeof at) _exit(2);
      } catch (const platform::ProgramEnd&) {
        _exit(1);
      }
      platform::RunExitSteps();
      _exit(0);
    }
    int64_t released_at = 0, taken_at = 0;
    EXPECT_EQ(read(released[0], &released_at, sizeof released_at),
              static_cast<ssize_t>(sizeof released_at));
    EXPECT_EQ(read(ready[0], &taken_at, sizeof taken_at), static_cast<ssize_t>(sizeof taken_at));
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(status, 0);
    waitpid(waiter, &status, 0);
    EXPECT_EQ(status, 0);
    for (int fd : {ready[0], ready[1], released[0], released[1]}) close(fd);
    delays.push_back((taken_at - released_at) / 1000);
  }
  return delays;
}

class SharedVolume : public ::testing::Test {
 protected:
  TempDir root_;
};

TEST_F(SharedVolume, DoorsOnTwoGlusterClientsLoseAndMixNothing) {
  std::string why = GlusterVolume::Unavailable();
  if (!why.empty()) GTEST_SKIP() << "GlusterFS volume test skipped: " << why;
  GlusterVolume volume(root_.path());
  std::string failed = volume.SetUp();
  ASSERT_EQ(failed, "") << "setting up the GlusterFS volume";
  std::string a = volume.Mount(0) + "/ads", b = volume.Mount(1) + "/ads";
  LayOutDoorDirectory(a);
  Figures fig;
  PostAndReplyFromTwoClients(a, b, root_.path(), fig);
  std::vector<int64_t> waits = LockHandOverDelays(a, b, 5);

  // The door accepts these settings, and names what is missing on a default mount.
  EXPECT_EQ(platform::StaleCacheRisks(a), std::vector<std::string>{});
  std::string plain = volume.MountAgain("");
  ASSERT_NE(plain, "");
  std::string node_dir = root_.path() + "/node1";
  // Headless, the door's start-up lines go to standard error; it is ended once they are
  // there (it would wait at the menu).
  std::string err = root_.path() + "/door-stderr.txt";
  ShellOutput("cd " + Quote(plain + "/ads") + " && { " + ZORVIK_BIN + " " +
              Quote(node_dir + "/door.cfg") + " </dev/null >/dev/null 2>" + Quote(err) +
              " & p=$!; for i in $(seq 300); do grep -q 'It needs:' " + Quote(err) +
              " && break; sleep 0.1; done; kill -TERM $p; wait $p; }");
  std::string stderr_text = ReadWholeFile(err);
  EXPECT_NE(stderr_text.find("is on a GlusterFS mount that can show nodes on other machines "
                             "stale records."),
            std::string::npos)
      << stderr_text;
  EXPECT_NE(stderr_text.find("mount option direct-io-mode=enable, mount option "
                             "attribute-timeout=0"),
            std::string::npos)
      << stderr_text;

  std::printf(
      "GlusterFS, two clients: post %s, reply %s, lock released on one client "
      "taken on the other after %s\n",
      Summary(fig.post_ms).c_str(), Summary(fig.reply_ms).c_str(), Summary(waits).c_str());
}

TEST_F(SharedVolume, SameWorkloadOnALocalDirectory) {
  std::string a = root_.path() + "/ads";
  LayOutDoorDirectory(a);
  Figures fig;
  PostAndReplyFromTwoClients(a, a, root_.path(), fig);
  std::vector<int64_t> waits = LockHandOverDelays(a, a, 5);
  std::printf("local directory: post %s, reply %s, lock hand-over after %s\n",
              Summary(fig.post_ms).c_str(), Summary(fig.reply_ms).c_str(), Summary(waits).c_str());
}

}  // namespace
