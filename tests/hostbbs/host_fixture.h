// A clean host data layer for each test: a temporary current directory, the fake
// clock, fresh module state, the sysop lines collected, no hooks or memory limits.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hostbbs/host_config.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/message_base.h"
#include "hostbbs/record_file.h"
#include "hostbbs/reset_for_tests.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/subboards.h"
#include "hostbbs/tasker.h"
#include "hostbbs/users.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/program_end.h"
#include "platform/system.h"
#include "support/door_harness.h"

namespace hosttest {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshState(); }
  void TearDown() override { hostbbs::ResetForTests(); }
  // Every layer's state as at a start, the fake clock at 1994-03-07 10:00 and the
  // sysop lines collected: as each test begins, or as the next start of the door
  // finds the host, its files closed and nothing of them remembered.
  void FreshState() {
    hostbbs::ResetForTests();
    platform::FakeClockStart({1994, 3, 7, 1, 10, 0, 0, 0});
    hostbbs::SetHostLineObserverForTest([this](std::string_view l) { lines.emplace_back(l); });
  }

  // Runs body; the exit code of a program end, or -1 when body returned.
  static int EndCode(const std::function<void()>& body) {
    try {
      body();
    } catch (const platform::ProgramEnd& end) {
      return end.code;
    }
    return -1;
  }

  // Counts the calls of one file operation (without failing them).
  static long* CountOps(platform::FileOp which) {
    static long count;
    count = 0;
    platform::FileHooksForTest().fail = [which](platform::FileOp op, const std::string&) {
      if (op == which) ++count;
      return 0;
    };
    return &count;
  }

  // A host configuration for `nodes` nodes whose data directory is data\, with the
  // directory mail\ beside it when `mail`; not opened. A test may lay it out again.
  void LayOutHostConfig(int16_t nodes = 1, bool mail = false) {
    std::vector<std::string> dirs{"data"};
    if (mail) dirs.emplace_back("mail");
    for (const std::string& d : dirs) {
      const int rc = platform::MakeDirectory(File(d));
      ASSERT_TRUE(rc == 0 || rc == platform::kDosFileExists) << d << ": DOS error " << rc;
    }
    hostbbs::ConfigLayout c;
    c.data_directory = "data\\";
    c.node_count = nodes;
    ASSERT_EQ(0, hostbbs::LayOutConfig("", c));
  }
  // The same for one node, and opened; with the mail directory when `mail`.
  void OpenHostConfig(bool mail = false) {
    LayOutHostConfig(1, mail);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(hostbbs::HostConfigOpen(hostbbs::kHostConfig));
  }
  void OpenHostWithMailDirectory() { OpenHostConfig(true); }

  // Writes a 32-bit little-endian value into a file image.
  static void PutI32At(std::string& d, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>(v >> (8 * i));
  }

  std::string File(const std::string& name) const { return dir.File(name); }
  std::string Bytes(const std::string& name) const { return dir.Read(name); }
  void Put(const std::string& name, const std::vector<uint8_t>& b) const {
    dir.Write(name, std::string(b.begin(), b.end()));
  }

  testsupport::TempDir dir;
  std::vector<std::string> lines;
};

// Runs `node(n, go_fd, ready_fd)` in `count` child processes at once: each child
// writes one byte to ready_fd when it is set up and waits for a byte on go_fd, so all
// start together. Every child must exit 0.
inline void RunNodesAtOnce(int count, const std::function<int(int, int, int)>& node) {
  int barrier[2], ready[2];
  ASSERT_EQ(0, pipe(barrier));
  ASSERT_EQ(0, pipe(ready));
  std::vector<pid_t> pids;
  for (int n = 1; n <= count; ++n) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(barrier[1]);
      close(ready[0]);
      if (!freopen("/dev/null", "w", stderr)) _exit(30);
      _exit(node(n, barrier[0], ready[1]));
    }
    pids.push_back(pid);
  }
  close(barrier[0]);
  close(ready[1]);
  char c;
  for (int i = 0; i < count; ++i) ASSERT_EQ(1, read(ready[0], &c, 1));
  std::string go(static_cast<size_t>(count), 'g');
  ASSERT_EQ(count, write(barrier[1], go.data(), go.size()));
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
  close(barrier[1]);
  close(ready[0]);
}

// A record file of `count` records of `size` bytes, each record filled with its
// number, free head `free_head`.
inline std::vector<uint8_t> RecordFileImage(uint16_t size, int32_t data_offset, int32_t count,
                                            int32_t free_head = 0) {
  std::vector<uint8_t> b(static_cast<size_t>(data_offset) + static_cast<size_t>(size) * count, 0);
  b[0] = 0xA5;  // reserved bytes that must survive
  b[1] = 0x5A;
  b[2] = static_cast<uint8_t>(size);
  b[3] = static_cast<uint8_t>(size >> 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(data_offset >> (8 * i));
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(free_head >> (8 * i));
  for (int32_t n = 1; n <= count; ++n) {
    for (size_t j = 0; j < size; ++j) b[data_offset + (n - 1) * size + j] = static_cast<uint8_t>(n);
  }
  return b;
}

inline int32_t I32At(const std::string& s, size_t off) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(s[off + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace hosttest
