// A small host BBS with a MAIL base in the current directory, for the reply tests, and
// the host layer's state reset around it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostbbs/host_config.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/message_base.h"
#include "hostbbs/reset_for_tests.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/subboards.h"
#include "hostbbs/tasker.h"
#include "hostbbs/users.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace adstest {

// The host as the next start of the door finds it; the door's session goes on.
inline void ResetHost() { hostbbs::ResetHostLayerForTests(); }

struct MailHost {
  bool config = true, users = true, base = true;
  int16_t nodes = 1;
  std::string subboard = "MAIL";
  std::vector<std::string> user_names = {"JOHN DOE", "JANE ROE"};
};

// CONFIG.SL2 (data directory data\), NODES.SL2, USER.SL2, SUBBOARD.SL2 with GENERAL
// and the given subboard in mail\, and an empty MAIL base there. A test may lay it out
// again over the first.
inline void LayOutMailHost(const MailHost& h) {
  for (const char* d : {"data", "mail"}) {
    const int rc = platform::MakeDirectory(d);
    ASSERT_TRUE(rc == 0 || rc == platform::kDosFileExists) << d << ": DOS error " << rc;
  }
  hostbbs::ConfigLayout c;
  c.data_directory = "data\\";
  c.node_count = h.nodes;
  if (h.config) {
    ASSERT_EQ(0, hostbbs::LayOutConfig("", c));
  }
  ASSERT_EQ(0, hostbbs::LayOutPlainRecords("data\\NODES.SL2", 128, h.nodes + 1));
  if (h.users) {
    ASSERT_EQ(0, hostbbs::LayOutUsers("data\\", h.user_names));
  }
  ASSERT_EQ(0, hostbbs::LayOutAreas("data\\", "SUBBOARD.SL2",
                                    {{"GENERAL", "general\\"}, {h.subboard, "mail\\"}}));
  if (h.base) {
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
  }
}

}  // namespace adstest
