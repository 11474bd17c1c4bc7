#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorrelvox {

// Small read-only views over UTF-8 text. Malformed sequences count as one
// character per byte, so a length is never underestimated.

// Number of code points.
std::size_t code_point_count(std::string_view text);

// True when any code point lies in the Cyrillic block, U+0400 to U+04FF.
bool has_cyrillic(std::string_view text);

// True when the text holds only Unicode whitespace (or nothing).
bool is_blank(std::string_view text);

// The text as ISO-8859-1 bytes; nullopt when it is not valid UTF-8 or holds a
// code point above U+00FF.
std::optional<std::string> utf8_to_latin1(std::string_view text);

}  // namespace sorrelvox
