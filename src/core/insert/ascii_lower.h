#pragma once

#include <string>
#include <string_view>

namespace sorrelvox {

// Lower-cases A-Z only: process and file names compare this way whatever
// the locale, and non-ASCII bytes pass through untouched.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace sorrelvox
