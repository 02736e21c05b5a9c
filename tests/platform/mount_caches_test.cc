/*
 * Checks which settings of a GlusterFS mount are reported as letting caches outlive a lock.
 * MakeMeta builds a small imitation of the client's .meta directory in a temporary directory, and
 * GlusterClientRisks reads it and returns the changes to make as text. No real mount is needed for
 * that. The last test goes through StaleCacheRisks instead, which takes an ordinary path.
 */
#include "platform/mount_caches.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/door_harness.h"

namespace {

using testsupport::TempDir;

// A GlusterFS client's .meta directory as the client lays it out: its command line
// as JSON and one entry per translator of the active graph.
void MakeMeta(const TempDir& dir, const std::string& cmdline,
              const std::vector<std::string>& translators) {
  // mkdir makes one level at a time, so the parents have to come first. Results are not checked; a
  // directory that was not made shows up as a wrong list of risks.
  mkdir(dir.File("meta").c_str(), 0755);
  mkdir(dir.File("meta/graphs").c_str(), 0755);
  mkdir(dir.File("meta/graphs/active").c_str(), 0755);
  // The command line is pasted in without JSON escaping, so test cases must keep quotes and
  // backslashes out of it.
  dir.Write("meta/cmdline", "{ \n  \"Cmdlinestr\": \"" + cmdline + "\"\n}\n");
  for (const std::string& t : translators) mkdir(dir.File("meta/graphs/active/" + t).c_str(), 0755);
}

const char* const kSafeCmdline =
    "/usr/sbin/glusterfs --direct-io-mode=enable --attribute-timeout=0 --entry-timeout=0 "
    "--negative-timeout=0 --process-name fuse --volfile-server=vm --volfile-id=/ads /mnt/ads";
// Translators that must not be reported. Each case starts from this list, so it also shows that
// names such as ads-dht and ads-io-threads raise nothing.
const std::vector<std::string> kSafeGraph = {
    "meta-autoload", "top",     "volfile",        "ads",
    "ads-client-0",  "ads-dht", "ads-io-threads", "ads-utime"};

TEST(MountCaches, GlusterClientSettingsThatLetCachesOutliveALock) {
  struct Case {
    const char* name;
    std::string cmdline;
    std::vector<std::string> extra_translators;
    std::vector<std::string> want;
  } cases[] = {
      {"caches off, no kernel caches", kSafeCmdline, {}, {}},
      {"default mount, default volume",
       "/usr/sbin/glusterfs --process-name fuse --volfile-server=vm --volfile-id=/ads /mnt/ads",
       {"ads-md-cache", "ads-open-behind", "ads-quick-read", "ads-write-behind"},
       {"mount option direct-io-mode=enable", "mount option attribute-timeout=0",
        "mount option entry-timeout=0", "mount option negative-timeout=0",
        "volume option performance.write-behind off", "volume option performance.quick-read off",
        "volume option performance.stat-prefetch off",
        "volume option performance.open-behind off"}},
      {"direct I/O off, a timeout not zero",
       "/usr/sbin/glusterfs --direct-io-mode=disable --attribute-timeout=1 --entry-timeout=0 "
       "--negative-timeout=0.0 /mnt/ads",
       {"ads-io-cache", "ads-read-ahead", "ads-readdir-ahead", "ads-nl-cache"},
       {"mount option direct-io-mode=enable", "mount option attribute-timeout=0",
        "volume option performance.io-cache off", "volume option performance.read-ahead off",
        "volume option performance.readdir-ahead off", "volume option performance.nl-cache off"}},
      {"direct I/O written as yes", std::string(kSafeCmdline) + " --direct-io-mode=yes", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> graph = kSafeGraph;
    graph.insert(graph.end(), c.extra_translators.begin(), c.extra_translators.end());
    MakeMeta(dir, c.cmdline, graph);
    // The vectors are compared in order: mount options first, then volume options in the
    // function's own order, not that of the graph. In the second case ads-md-cache comes first in
    // the graph, yet its stat-prefetch line is third among the volume options.
    EXPECT_EQ(platform::GlusterClientRisks(dir.File("meta")), c.want);
  }
}

TEST(MountCaches, AClientThatCannotBeReadIsNamed) {
  TempDir dir;
  // Nothing has been written to the directory, so meta does not exist. The answer must be one
  // entry, because an empty list would mean that no risk was found.
  std::vector<std::string> risks = platform::GlusterClientRisks(dir.File("meta"));
  ASSERT_EQ(risks.size(), 1u);
  EXPECT_EQ(risks[0], "its client settings cannot be read (" + dir.File("meta") + ")");
}

TEST(MountCaches, OrdinaryDirectoriesAreNotGuessedAt) {
  TempDir dir;
  // Unlike the client directory above, a path that is not on such a mount gives an empty list,
  // even when it does not exist.
  EXPECT_TRUE(platform::StaleCacheRisks(dir.path()).empty());
  EXPECT_TRUE(platform::StaleCacheRisks("/proc").empty());
  EXPECT_TRUE(platform::StaleCacheRisks(dir.File("missing")).empty());
}

}  // namespace
