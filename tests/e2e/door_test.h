// What the end-to-end tests share: the test-support names they all use, how long one
// step may take, the drop file of the usual remote caller, the door directory of a
// BBS's node 1, and the text of a caller's stream.
#pragma once

#include <filesystem>
#include <string>

#include "e2e/screen_dump.h"
#include "support/door_harness.h"
#include "support/pty_process.h"

namespace e2e {

using testsupport::PtyProcess;
using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WaitForFile;

// Far more than a step takes on a loaded machine under the sanitizers: a step that
// runs out of it has hung.
constexpr int kTimeoutMs = 20000;

// DOOR.SYS of Carl Caller on COM1 at 38400 baud, 45 minutes left.
inline constexpr char kDoorSys[] =
    "COM1:\r\n38400\r\n8\r\n1\r\n0\r\nY\r\nY\r\nY\r\nY\r\nCarl Caller\r\nTown\r\n"
    "555\r\n555\r\npw\r\n30\r\n1\r\n01/01/94\r\n3600\r\n45\r\nGR\r\n";

// Writes door.cfg for a BBS of type `bbs_type` (GAP, DOOR32, RBBS ...) named
// `bbs_name` whose node 1 keeps its drop files in node1\, and makes that directory;
// with `drop_name`, `drop_file` is written there under that name.
inline void WriteNode1(const TempDir& dir, const std::string& bbs_type, const std::string& bbs_name,
                       const std::string& drop_name = "", const std::string& drop_file = "") {
  dir.Write("door.cfg", bbs_type + "\r\nnode1\r\n" + bbs_name + "\r\n\r\n0\r\n");
  std::filesystem::create_directory(dir.File("node1"));
  if (!drop_name.empty()) dir.Write("node1/" + drop_name, drop_file);
}

// The text of a stream with its ESC [ ... sequences taken out (colours split prompts).
inline std::string WithoutAnsi(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e)) ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace e2e
