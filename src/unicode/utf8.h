#pragma once

// UTF-8 text as the whole program reads it, over utf8proc. Pure functions of
// their arguments: any thread, no state. Nothing here throws except for
// memory; malformed input is never an error but has a defined reading.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sorrelvox::unicode {

// U+FFFD in UTF-8, what stands for bytes that are not text.
inline constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// One character of a UTF-8 text: its code point and where its bytes are. A
// byte that is not part of valid UTF-8 (a stray byte, an overlong form, a
// surrogate) is a unit of its own whose `cp` is negative (-1 - the byte), so
// it matches only itself and belongs to no class; decoding never changes
// the text's bytes.
struct Unit {
  std::int32_t cp;
  std::size_t offset;
  std::size_t length;

  bool valid() const noexcept { return cp >= 0; }
  friend bool operator==(const Unit&, const Unit&) = default;
};

// The unit that starts at `pos`, which must be inside the text.
Unit unit_at(std::string_view text, std::size_t pos) noexcept;

// Calls `visit(unit)` for each unit in order; a visitor that answers bool
// stops the walk by answering false.
template <class Visit>
void for_each_unit(std::string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit unit = unit_at(text, pos);
    pos += unit.length;
    if constexpr (std::is_same_v<decltype(visit(unit)), bool>) {
      if (!visit(unit)) return;
    } else {
      visit(unit);
    }
  }
}

std::vector<Unit> decode(std::string_view text);

// Whether every byte is part of valid UTF-8 (no surrogates, no overlong
// forms).
bool is_valid(std::string_view text) noexcept;

// The number of characters (code points; stray bytes count one each).
std::size_t char_count(std::string_view text) noexcept;

// Bytes taken by the first `count` characters, each with the continuation
// bytes after it (all of the text when it is shorter).
std::size_t bytes_of_chars(std::string_view text, std::size_t count) noexcept;

// The longest prefix of at most `max_bytes` bytes that does not cut a
// sequence in two.
std::string_view prefix_within(std::string_view text, std::size_t max_bytes) noexcept;

// Appends the UTF-8 bytes of `cp`, written straight into `out` (no copy is
// left elsewhere, which matters for secrets); false, and nothing appended,
// when `cp` lies beyond U+10FFFF.
bool append(std::string& out, char32_t cp);
// The UTF-8 bytes of `cp`, or REPLACEMENT when it lies beyond U+10FFFF.
std::string encode(char32_t cp);

// The text as ISO-8859-1 bytes; nullopt when it is not valid UTF-8 or holds
// a code point above U+00FF.
std::optional<std::string> to_latin1(std::string_view text);

// The full Unicode case folding of the text (stable, no normalisation
// beyond it); nullopt when it is not valid UTF-8.
std::optional<std::string> case_folded(std::string_view text);

// One code point's case-insensitive identity under the simple case
// mappings: the lower case of its upper case, so that σ, ς and Σ agree.
// Stray-byte units (negative) are their own identity.
std::int32_t fold_case(std::int32_t cp) noexcept;

// A letter, digit or other number, a combining mark (part of the letter
// before it) or the underscore.
bool is_word_char(std::int32_t cp) noexcept;

// White space as text tools read it: Unicode space separators, line and
// paragraph separators, the ASCII controls \t \n \v \f \r, the C0 separators
// (U+001C..U+001F) and NEL.
bool is_white_space(std::int32_t cp) noexcept;

// The characters with Unicode's White_Space property (no C0 separators).
bool has_white_space_property(std::int32_t cp) noexcept;

// True when the text holds only characters with the White_Space property,
// or nothing; a stray byte is not blank.
bool is_blank(std::string_view text) noexcept;

// True when any code point lies in the Cyrillic block, U+0400 to U+04FF.
bool has_cyrillic(std::string_view text) noexcept;

// The text without white space (is_white_space) at either end.
std::string_view trim(std::string_view text);

}  // namespace sorrelvox::unicode
