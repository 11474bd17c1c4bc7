#pragma once

// ASCII case rules for names that are ASCII by definition (key names, URL
// schemes, header names, process and file names, device names): A-Z fold
// to a-z whatever the locale, and every other byte passes untouched. Pure;
// any thread; never throws except for memory.

#include <algorithm>
#include <string>
#include <string_view>

namespace sorrelvox::unicode {

constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = ascii_lower(c);
  return out;
}

// Equal when compared without regard to ASCII case.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// Whether `text` begins with `prefix`, without regard to ASCII case.
constexpr bool ascii_istarts_with(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace sorrelvox::unicode
