#pragma once

#include <cstddef>
#include <string>

namespace sorrelvox::x11test {

// How the test window and its driver pass text over a line protocol: bytes
// as lower-case hex, "-" for nothing.
inline std::string to_hex(const std::string& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(DIGITS[c >> 4]);
    out.push_back(DIGITS[c & 15]);
  }
  return out.empty() ? "-" : out;
}

inline std::string from_hex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace sorrelvox::x11test
