#pragma once

// Cutting texts to what the shell accepts. The Windows shell refuses a whole
// call whose tooltip or balloon text is too long instead of shortening it,
// and counts in UTF-16 units; so every backend cuts the same way, and never
// inside a character. Pure.

#include <cstddef>
#include <string>
#include <string_view>

namespace sorrelvox {

inline constexpr std::size_t TRAY_TIP_MAX_UNITS = 127;
inline constexpr std::size_t BALLOON_TITLE_MAX_UNITS = 63;
inline constexpr std::size_t BALLOON_TEXT_MAX_UNITS = 255;

// The longest prefix of the UTF-8 `text` whose UTF-16 form has at most
// `max_units` units; a character outside the basic plane counts two. Bytes
// that are not UTF-8 count one unit each.
std::string cut_to_utf16_units(std::string_view text, std::size_t max_units);

}  // namespace sorrelvox
