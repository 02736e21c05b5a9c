// The Enter keys that terminal programs send: CR, CR LF, CR NUL and a lone LF. Each of
// them is one Enter, whatever the line.
#pragma once

#include <string>

namespace testsupport {

struct EnterForm {
  const char* name;
  std::string enter;
};

inline const EnterForm kEnterForms[] = {
    {"CR", "\r"}, {"CR LF", "\r\n"}, {"CR NUL", std::string("\r\0", 2)}, {"LF", "\n"}};

}  // namespace testsupport
