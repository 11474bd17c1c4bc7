#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelvox::text {

// One character of a UTF-8 text: its code point and where its bytes are. A
// byte that is not part of valid UTF-8 is a unit of its own whose `cp` is
// negative (-1 - the byte), so it matches only itself and is no word
// character; the text's bytes are never changed by decoding.
struct Unit {
  std::int32_t cp;
  std::size_t offset;
  std::size_t length;
};

std::vector<Unit> decode(std::string_view text);

// A letter, digit or other number, a combining mark (part of the letter
// before it) or the underscore.
bool is_word_char(std::int32_t cp) noexcept;

// White space as text tools read it: Unicode space separators, line and
// paragraph separators, the ASCII controls \t \n \v \f \r, the C0 separators
// and NEL.
bool is_white_space(std::int32_t cp) noexcept;

// One code point's case-insensitive identity under the simple Unicode case
// mappings: the lower case of its upper case, so that σ, ς and Σ agree.
std::int32_t fold_case(std::int32_t cp) noexcept;

// The text without white space at either end.
std::string_view trim(std::string_view text);

// The number of characters (code points; stray bytes count one each).
std::size_t char_count(std::string_view text);

}  // namespace sorrelvox::text
