// Terminal bytes made readable for tests and their failure messages: ESC as \e, other
// control and non-ASCII bytes as \xNN, the rest as they are.
#pragma once

#include <cstdio>
#include <string>

namespace nuva::test {

inline std::string Readable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace nuva::test
