// Helpers for the tests of zorvik-ads: the built program run on a door directory
// (whole, or started and waited for), a sample door with awkward ads, another holder
// of the ads lock, and Python for reading the exports back.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "ads/ads_fixture.h"
#include "ads/ads_lock.h"
#include "ads/multi_process.h"
#include "support/door_harness.h"
#include "support/pty_process.h"

namespace e2etest {

constexpr const char* kAdsCommandBin = ZORVIK_TOOLS_DIR "/zorvik-ads";

struct Ran {
  std::string out, err;
  int code = -1;  // 128 + signal when a signal ended it
};

// A program started with its standard output and error in files of `dir`.
struct Started {
  pid_t pid = -1;
  std::string out_file, err_file;
  int status = 0;
  bool reaped = false;
  bool Finished() {
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    return reaped;
  }
  Ran Wait() {
    if (!reaped && waitpid(pid, &status, 0) == pid) reaped = true;
    Ran r;
    r.out = testsupport::ReadWholeFile(out_file);
    r.err = testsupport::ReadWholeFile(err_file);
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.code = 128 + WTERMSIG(status);
    unlink(out_file.c_str());
    unlink(err_file.c_str());
    return r;
  }
};

inline Started StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd) {
  static int serial = 0;
  Started s;
  const std::string stem =
      "/tmp/zorvik-ads-test." + std::to_string(getpid()) + "." + std::to_string(++serial);
  s.out_file = stem + ".out";
  s.err_file = stem + ".err";
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  s.pid = fork();
  if (s.pid == 0) {
    int out = open(s.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(s.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return s;
}

inline Started StartAdsCommand(const testsupport::TempDir& dir,
                               const std::vector<std::string>& args) {
  return StartProgram(kAdsCommandBin, args, dir.path());
}
inline Ran AdsCommand(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
  return StartAdsCommand(dir, args).Wait();
}

inline Ran RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> all = {script};
  all.insert(all.end(), args.begin(), args.end());
  return StartProgram("/usr/bin/python3", all, "/").Wait();
}

// Today as a DateNumber, from the real clock (the program's own).
inline std::string TodayNumber() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return std::to_string((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
}

// The sample door's category data files (CP437 names: "  M\x94bel" is "  Möbel").
inline void SampleAds(const testsupport::TempDir& dir) {
  dir.Write(
      "For_Sale.DAT",
      adstest::AdsBytes(
          {{"JANE ROE", 20261201, "Mountain bike", 0, {"Red bike, hardly used.", "", "", "", ""}},
           {"SAM SPADE",
            20261205,
            "Sofa <b>&amp;</b> chair",
            1,
            {"<script>alert(1)</script>", "\"quoted\", with commas", "", "  blanks at both ends  ",
             "\x1b[2J escape"}}}));
  dir.Write(
      "__M\x94"
      "bel.DAT",
      adstest::AdsBytes({{"J\x81RGEN",
                          20261130,
                          "M\x94"
                          "bel \xCD Tisch",
                          0,
                          {"Eiche, 2\xF8 warm", "Backslash \\ and\ttab"}},
                         {"NOBODY", 20261399, "Bad date", 0, {}}}));
}

inline void WriteSampleDoor(const testsupport::TempDir& dir) {
  dir.Write("rules.dat",
            "Y\r\n2\r\n3\r\nFor Sale\r\n  M\x94"
            "bel\r\nWanted\r\n");
  for (const char* f : {"For_Sale.BAK",
                        "__M\x94"
                        "bel.BAK",
                        "Wanted.DAT", "Wanted.BAK", "zorvik.log"}) {
    dir.Write(f, "");
  }
  dir.Write("date.dat", adstest::Int32Bytes(std::stoi(TodayNumber())));
  SampleAds(dir);
}

// The sample door's ads as an export must give them, written by hand.
inline std::string SampleDoorJson() {
  return R"([
{"category":1,"category_name":"For Sale","number":1,"date":"2026-12-01","date_number":20261201,
 "poster":"JANE ROE","anonymous":false,"heading":"Mountain bike",
 "lines":["Red bike, hardly used.","","","",""]},
{"category":1,"category_name":"For Sale","number":2,"date":"2026-12-05","date_number":20261205,
 "poster":"SAM SPADE","anonymous":true,"heading":"Sofa <b>&amp;</b> chair",
 "lines":["<script>alert(1)</script>","\"quoted\", with commas","","  blanks at both ends  ",
          "\u2190[2J escape"]},
{"category":2,"category_name":"  M\u00f6bel","number":1,"date":"2026-11-30","date_number":20261130,
 "poster":"J\u00fcRGEN","anonymous":false,"heading":"M\u00f6bel \u2550 Tisch",
 "lines":["Eiche, 2\u00b0 warm","Backslash \\ and\u25cbtab","","",""]},
{"category":2,"category_name":"  M\u00f6bel","number":2,"date":null,"date_number":20261399,
 "poster":"NOBODY","anonymous":false,"heading":"Bad date","lines":["","","","",""]}
]
)";
}

// The names in the sample door (and what the tests add to it) that are no left-over.
inline const std::set<std::string> kSampleFiles = {"rules.dat",
                                                   "For_Sale.DAT",
                                                   "For_Sale.BAK",
                                                   "__M\x94"
                                                   "bel.DAT",
                                                   "__M\x94"
                                                   "bel.BAK",
                                                   "Wanted.DAT",
                                                   "Wanted.BAK",
                                                   "zorvik.log",
                                                   "date.dat",
                                                   "lock.rec",
                                                   "expected.json",
                                                   "export.json",
                                                   "export.csv"};

// The names in a directory, sorted.
inline std::vector<std::string> FilesIn(const std::string& path) {
  std::vector<std::string> out;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> FilesOtherThan(const testsupport::TempDir& dir,
                                               const std::set<std::string>& known) {
  std::vector<std::string> out;
  for (const std::string& name : FilesIn(dir.path())) {
    if (known.count(name) == 0) out.push_back(name);
  }
  return out;
}

// Holds the ads lock of `dir` until Release (or its end): a node of the door in a
// child process, or another program's plain lock.rec.
class LockHolder {
 public:
  LockHolder(const testsupport::TempDir& dir, bool node) : dir_(dir) {
    if (!node) {
      dir_.Write(ads::kLockFileName, "");
      return;
    }
    int up[2], down[2];
    // Not inherited by the programs the test starts: only the test may let go.
    EXPECT_EQ(pipe2(up, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(down, O_CLOEXEC), 0);
    pid_ = adstest::StartChild([&] {
      close(down[1]);
      close(up[0]);
      ads::AcquireAdsLock();
      char c = 1;
      (void)!write(up[1], &c, 1);
      (void)!read(down[0], &c, 1);  // until the test lets go, or ends
      ads::ReleaseAdsLock();
    });
    close(up[1]);
    close(down[0]);
    release_fd_ = down[1];
    char c = 0;
    EXPECT_EQ(read(up[0], &c, 1), 1) << "the node did not take the lock";
    close(up[0]);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  pid_t Pid() const { return pid_; }
  void Release() {
    if (pid_ < 0) {
      if (!released_) (void)!unlink(dir_.File(ads::kLockFileName).c_str());
      released_ = true;
      return;
    }
    close(release_fd_);
    EXPECT_EQ(adstest::WaitChild(pid_), 0);
    pid_ = -1;
    released_ = true;
  }

 private:
  const testsupport::TempDir& dir_;
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool released_ = false;
};

}  // namespace e2etest
