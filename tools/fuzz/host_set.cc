/*
 * Builds a small host installation around three fuzzed message-base files and compares those files
 * with the input later. A target splits its input, lays out the set, opens it, works on it and
 * closes it. The BaseFiles views point into the input, so the input must stay alive until the last
 * BaseUnchanged call.
 */
#include "host_set.h"

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hostbbs/host_config.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/message_base.h"
#include "hostbbs/reset_for_tests.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/subboards.h"
#include "hostbbs/users.h"
#include "platform/dos_file.h"

namespace fuzz {

BaseFiles SplitBaseFiles(const uint8_t* data, size_t size) {
  const Parts p = SplitInput(data, size, kBaseSeparator, 3);
  return {p.part[0], p.part[1], p.part[2]};
}

void LayOutHostWithBase(const BaseFiles& files) {
  ClearWorkDir();
  hostbbs::ResetHostLayerForTests();
  hostbbs::SetHostLineObserverForTest([](std::string_view) {});
  // Relative names work because WorkDir made its directory the current one; both must exist before
  // anything is laid out in them.
  FUZZ_CHECK(platform::MakeDirectory("data") == 0 && platform::MakeDirectory("mail") == 0);
  hostbbs::ConfigLayout c;
  c.data_directory = "data\\";
  c.node_count = 2;
  // Each layout call returns 0 on success, and the chain stops at the first failure.
  bool ok = hostbbs::LayOutConfig("", c) == 0 &&
            hostbbs::LayOutAreas("data\\", "SUBBOARD.SL2", {{"MAIL", "mail\\"}}) == 0 &&
            hostbbs::LayOutUsers("data\\", {"JANE ROE", "JOHN DOE", "MARY MOE"}) == 0 &&
            hostbbs::LayOutAliases("data\\", {{"MARY MOE", "BIKER"}}) == 0;
  FUZZ_CHECK(ok);
  WriteWorkFile("mail/MAIL.HDR", files.hdr);
  WriteWorkFile("mail/MAIL.MSG", files.msg);
  WriteWorkFile("mail/MAIL.MBR", files.mbr);
}

// Stops at the first failure with the earlier files still open, so CloseHost is needed after false
// too.
bool OpenHostAndBase() {
  return hostbbs::HostConfigOpen(hostbbs::kHostConfig) && hostbbs::UsersOpen() &&
         hostbbs::OpenSubboardList(1, "") &&
         hostbbs::OpenBase("MAIL",
                           hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember);
}

void CloseHost() {
  // Resetting closes every file without writing what a program end left unwritten.
  hostbbs::ResetHostLayerForTests();
}

std::string BaseFile(std::string_view ext) { return ReadWorkFile("mail/MAIL." + std::string(ext)); }

// A deleted file reads as empty, so it still counts as unchanged if its input part was empty.
bool BaseUnchanged(const BaseFiles& files) {
  return BaseFile("HDR") == files.hdr && BaseFile("MSG") == files.msg &&
         BaseFile("MBR") == files.mbr;
}

}  // namespace fuzz
