// Lays out a host BBS data set in a directory.
//
//   host_builder DIR config [--nodes N] [--node N] [--version V] [--data-dir S]
//                           [--chat-dir S] [--pause M] [--size BYTES]
//   host_builder DIR nodes COUNT          NODES.SL2 with COUNT zero records
//   host_builder DIR chat COUNT           CHAT.SL2 with COUNT zero records
//   host_builder DIR recordfile NAME RECORD_SIZE [DATA_OFFSET]
//   host_builder DIR users NAME...        USER.SL2, names inserted in this order
//   host_builder DIR aliases USER=ALIAS...
//   host_builder DIR subboards NAME=MSGDIR...   SUBBOARD.SL2
//   host_builder DIR filedirs NAME=DIR...       FILEDIR.SL2
//   host_builder DIR base NAME            an empty NAME.HDR, NAME.MSG, NAME.MBR
//   host_builder DIR example [--nodes N]  the example host: CONFIG.SL2 for N nodes
//                                         (default 4) with its data in data\, the
//                                         users JANE ROE, SAM SPADE and SYSOP, the
//                                         subboard MAIL and its empty base in "mail\"
//
// DIR is a DOS path ending in a backslash, or "." for the current directory.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostbbs/host_layout.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: host_builder DIR config [--nodes N] [--node N] [--version V]\n"
               "                    [--data-dir S] [--chat-dir S] [--pause M] [--size B]\n"
               "       host_builder DIR nodes COUNT\n"
               "       host_builder DIR chat COUNT\n"
               "       host_builder DIR recordfile NAME RECORD_SIZE [DATA_OFFSET]\n"
               "       host_builder DIR users NAME...\n"
               "       host_builder DIR aliases USER=ALIAS...\n"
               "       host_builder DIR subboards NAME=MSGDIR...\n"
               "       host_builder DIR filedirs NAME=DIR...\n"
               "       host_builder DIR base NAME\n"
               "       host_builder DIR example [--nodes N]\n");
  return 2;
}

bool ToInt(const std::string& s, long& out) {
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && end && *end == '\0';
}

int Done(int rc, const std::string& what) {
  if (rc != 0)
    std::fprintf(stderr, "host_builder: cannot write %s (DOS error %d)\n", what.c_str(), rc);
  return rc == 0 ? 0 : 1;
}

constexpr int16_t kExampleNodes = 4;

// The example directory's host: several nodes, as boards that run doors are, so that
// the door is tried the way it runs there.
int LayOutExample(const std::string& dir, int16_t nodes) {
  hostbbs::ConfigLayout layout;
  layout.node_count = nodes;
  layout.data_directory = "data\\";
  const std::string data = dir + "data\\";
  const std::string mail = dir + "mail\\";
  for (const std::string& d : {data, mail}) {
    const int rc = platform::MakeDirectory(d);
    if (rc != 0 && rc != platform::kDosFileExists) return Done(rc, d);
  }
  // Records 0 .. node count of the node and chat files, as the host keeps them.
  const int32_t records = nodes + 1;
  if (int rc = hostbbs::LayOutConfig(dir, layout)) return Done(rc, dir + "CONFIG.SL2");
  if (int rc = hostbbs::LayOutPlainRecords(data + "NODES.SL2", 128, records))
    return Done(rc, data + "NODES.SL2");
  if (int rc = hostbbs::LayOutPlainRecords(data + "CHAT.SL2", 512, records))
    return Done(rc, data + "CHAT.SL2");
  if (int rc = hostbbs::LayOutUsers(data, {"JANE ROE", "SAM SPADE", "SYSOP"}))
    return Done(rc, data + "USER.SL2");
  if (int rc = hostbbs::LayOutAreas(data, "SUBBOARD.SL2", {{"MAIL", "mail\\"}}))
    return Done(rc, data + "SUBBOARD.SL2");
  return Done(hostbbs::LayOutEmptyBase(mail, "MAIL"), mail + "MAIL.HDR");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() < 2) return Usage();
  std::string dir = a[0] == "." ? "" : a[0];
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  const std::string& cmd = a[1];
  long n = 0;
  if (cmd == "config") {
    hostbbs::ConfigLayout layout;
    for (size_t i = 2; i < a.size(); i += 2) {
      if (i + 1 >= a.size()) return Usage();
      const std::string& opt = a[i];
      const std::string& val = a[i + 1];
      if (opt == "--data-dir") {
        layout.data_directory = val;
      } else if (opt == "--chat-dir") {
        layout.chat_directory = val;
      } else if (!ToInt(val, n)) {
        return Usage();
      } else if (opt == "--nodes") {
        layout.node_count = static_cast<int16_t>(n);
      } else if (opt == "--node") {
        layout.host_node = static_cast<int16_t>(n);
      } else if (opt == "--version") {
        layout.version = static_cast<int16_t>(n);
      } else if (opt == "--pause") {
        layout.pause_method = static_cast<uint8_t>(n);
      } else if (opt == "--size") {
        layout.file_size = static_cast<int32_t>(n);
      } else {
        return Usage();
      }
    }
    return Done(hostbbs::LayOutConfig(dir, layout), dir + "CONFIG.SL2");
  }
  if ((cmd == "nodes" || cmd == "chat") && a.size() == 3 && ToInt(a[2], n) && n >= 0) {
    std::string path = dir + (cmd == "nodes" ? "NODES.SL2" : "CHAT.SL2");
    return Done(
        hostbbs::LayOutPlainRecords(path, cmd == "nodes" ? 128 : 512, static_cast<int32_t>(n)),
        path);
  }
  if (cmd == "recordfile" && (a.size() == 4 || a.size() == 5)) {
    long size = 0, offset = 12;
    if (!ToInt(a[3], size) || size < 6 || size > 65535) return Usage();
    if (a.size() == 5 && (!ToInt(a[4], offset) || offset < 12)) return Usage();
    std::string path = dir + a[2];
    return Done(hostbbs::LayOutEmptyRecordFile(path, static_cast<uint16_t>(size),
                                               static_cast<int32_t>(offset)),
                path);
  }
  std::vector<std::string> rest(a.begin() + 2, a.end());
  auto split = [](const std::string& s, std::string& left, std::string& right) {
    size_t eq = s.find('=');
    if (eq == std::string::npos) return false;
    left = s.substr(0, eq);
    right = s.substr(eq + 1);
    return true;
  };
  if (cmd == "users") return Done(hostbbs::LayOutUsers(dir, rest), dir + "USER.SL2");
  if (cmd == "aliases") {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& r : rest) {
      std::string user, alias;
      if (!split(r, user, alias)) return Usage();
      pairs.emplace_back(user, alias);
    }
    return Done(hostbbs::LayOutAliases(dir, pairs), dir + "ALIAS.SL2");
  }
  if (cmd == "subboards" || cmd == "filedirs") {
    std::vector<hostbbs::AreaLayout> areas;
    for (const std::string& r : rest) {
      hostbbs::AreaLayout area;
      if (!split(r, area.name, area.message_directory)) return Usage();
      areas.push_back(area);
    }
    std::string file = cmd == "subboards" ? "SUBBOARD.SL2" : "FILEDIR.SL2";
    return Done(hostbbs::LayOutAreas(dir, file, areas), dir + file);
  }
  if (cmd == "example") {
    long nodes = kExampleNodes;
    const bool given = rest.size() == 2 && rest[0] == "--nodes" && ToInt(rest[1], nodes);
    if ((!given && !rest.empty()) || nodes < 1 || nodes > 250) return Usage();
    return LayOutExample(dir, static_cast<int16_t>(nodes));
  }
  if (cmd == "base" && rest.size() == 1) {
    const int rc = dir.empty() ? 0 : platform::MakeDirectory(dir);  // the message directory
    if (rc != 0 && rc != platform::kDosFileExists) return Done(rc, dir);
    return Done(hostbbs::LayOutEmptyBase(dir, rest[0]), dir + rest[0] + ".HDR");
  }
  return Usage();
}
