#pragma once

// Surrounding blanks (space, tab, line breaks) removed. Pure.

#include <string>
#include <string_view>

namespace sorrelvox::ui {

inline std::string trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace sorrelvox::ui
