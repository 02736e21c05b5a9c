// Who may do what with a file: the questions a sysop's set-up mistakes come down to
// (is it there, can the door's user read or write it, who owns it), asked without
// opening it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct FileStatus {
  bool exists = false;
  bool is_directory = false;
  bool readable = false;  // by the user the door runs as
  bool writable = false;  // likewise; a directory also needs to be searchable
  bool read_only_file_system = false;
  std::string native_path;  // where it is, or would be, on this system
  std::string owner;        // user name, or the number when it has none
  std::string group;
  uint32_t mode = 0;           // permission bits (07777)
  bool user_in_group = false;  // the door's user is a member of the file's group
};

// The status of a DOS path (resolved as dos_path.h resolves it).
[[nodiscard]] FileStatus StatusOf(std::string_view dos_path);

// `native` made absolute against the current directory, for messages a sysop reads
// away from the door's directory ("." is the directory itself, "./x" is x).
[[nodiscard]] std::string AbsolutePath(const std::string& native);

// The name of the user the door runs as (the number when it has none).
[[nodiscard]] std::string DoorUserName();

// `mode` as four octal digits ("0644").
[[nodiscard]] std::string OctalMode(uint32_t mode);

}  // namespace platform
