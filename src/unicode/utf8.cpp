/*
 * Reads UTF-8 through utf8proc one unit at a time. unit_at decides what a position holds,
 * for_each_unit steps on by the length it reports, and the scans such as decode, is_valid and
 * to_latin1 are visitors of that walk, so they agree on malformed bytes. bytes_of_chars and
 * prefix_within look only at continuation bits and never decode. The classifiers take a bare code
 * point, which is negative for a stray byte.
 */
#include "unicode/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace sorrelvox::unicode {
namespace {

bool is_continuation_byte(char c) noexcept {
  // The top two bits decide: 0xA9 & 0xC0 is 0x80, a continuation byte, while 0xC3 & 0xC0 is 0xC0,
  // a lead byte.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

Unit unit_at(std::string_view text, std::size_t pos) noexcept {
  utf8proc_int32_t cp = -1;
  const utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                       static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  if (length <= 0) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // Byte 0x80 becomes -129 and 0xFF becomes -256, so no two bytes share a value. The length of 1
    // keeps the walk moving past bad input.
    return {-1 - static_cast<std::int32_t>(byte), pos, 1};
  }
  return {cp, pos, static_cast<std::size_t>(length)};
}

std::vector<Unit> decode(std::string_view text) {
  std::vector<Unit> units;
  // A unit covers at least one byte, so the byte count is an upper bound and push_back never
  // reallocates.
  units.reserve(text.size());
  for_each_unit(text, [&](const Unit& unit) { units.push_back(unit); });
  return units;
}

bool is_valid(std::string_view text) noexcept {
  bool valid = true;
  // The assigned value is also the visitor's answer, so the walk ends at the first stray byte.
  // Empty text stays valid.
  for_each_unit(text, [&](const Unit& unit) { return valid = unit.valid(); });
  return valid;
}

std::size_t char_count(std::string_view text) noexcept {
  std::size_t count = 0;
  for_each_unit(text, [&](const Unit&) { ++count; });
  return count;
}

std::size_t bytes_of_chars(std::string_view text, std::size_t count) noexcept {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
    ++i;
    // For C3 A9 21 and a count of 1, this moves from 1 to 2. Stray continuation bytes join the
    // character before them, so on malformed text the count can differ from char_count.
    while (i < text.size() && is_continuation_byte(text[i]))
      ++i;
  }
  return i;
}

std::string_view prefix_within(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // text[end] is the first byte left out. For 61 C3 A9 and a limit of 2 it is A9, so the end moves
  // back to 1 and the whole sequence is dropped.
  while (end > 0 && is_continuation_byte(text[end]))
    --end;
  return text.substr(0, end);
}

bool append(std::string& out, char32_t cp) {
  const std::size_t old_size = out.size();
  // Four bytes is the longest UTF-8 sequence; the second resize cuts the rest, or restores the old
  // size when encoding fails.
  out.resize(old_size + 4);
  const utf8proc_ssize_t length =
      utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp),
                           reinterpret_cast<utf8proc_uint8_t*>(out.data() + old_size));
  out.resize(old_size + static_cast<std::size_t>(length > 0 ? length : 0));
  return length > 0;
}

std::string encode(char32_t cp) {
  std::string out;
  if (!append(out, cp)) return std::string(REPLACEMENT);
  return out;
}

std::optional<std::string> to_latin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool ok = true;
  for_each_unit(text, [&](const Unit& unit) {
    // Validity has to be tested too: a stray byte's negative value would pass the range check.
    ok = unit.valid() && unit.cp <= 0xFF;
    if (ok) out.push_back(static_cast<char>(static_cast<unsigned char>(unit.cp)));
    return ok;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> case_folded(std::string_view text) {
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t size =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &folded,
                   static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_STABLE));
  if (size < 0) return std::nullopt;
  // utf8proc_map allocates with malloc; owning the buffer before the copy frees it even if the
  // string's allocation throws.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(folded, &std::free);
  return std::string(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(size));
}

std::int32_t fold_case(std::int32_t cp) noexcept {
  if (cp < 0) return cp;
  // Lowering alone would leave U+03C2 as it is; by way of U+03A3 it becomes U+03C3.
  return utf8proc_tolower(utf8proc_toupper(cp));
}

bool is_word_char(std::int32_t cp) noexcept {
  if (cp < 0) return false;
  // The underscore is connector punctuation, which the categories below leave out.
  if (cp == '_') return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return true;
    default:
      return false;
  }
}

bool is_white_space(std::int32_t cp) noexcept {
  if (cp < 0) return false;
  // These are control characters by category, so the separator test below would miss them.
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0d) || (cp >= 0x1c && cp <= 0x1f) || cp == 0x85) {
    return true;
  }
  const utf8proc_category_t category = utf8proc_category(cp);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

bool has_white_space_property(std::int32_t cp) noexcept {
  constexpr std::array<std::int32_t, 8> OTHERS = {0x85,   0xA0,   0x1680, 0x2028,
                                                  0x2029, 0x202F, 0x205F, 0x3000};
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D)) return true;
  if (cp >= 0x2000 && cp <= 0x200A) return true;
  return std::find(OTHERS.begin(), OTHERS.end(), cp) != OTHERS.end();
}

bool is_blank(std::string_view text) noexcept {
  bool blank = true;
  for_each_unit(text, [&](const Unit& unit) { return blank = has_white_space_property(unit.cp); });
  return blank;
}

bool has_cyrillic(std::string_view text) noexcept {
  bool found = false;
  for_each_unit(text, [&](const Unit& unit) {
    found = unit.cp >= 0x0400 && unit.cp <= 0x04FF;
    return !found;
  });
  return found;
}

std::string_view trim(std::string_view text) {
  const std::vector<Unit> units = decode(text);
  std::size_t first = 0;
  while (first < units.size() && is_white_space(units[first].cp))
    ++first;
  std::size_t last = units.size();
  while (last > first && is_white_space(units[last - 1].cp))
    --last;
  // Must come before the indexing: with nothing but white space, first is already past the last
  // unit.
  if (first == last) return text.substr(0, 0);
  const std::size_t begin = units[first].offset;
  const std::size_t end = units[last - 1].offset + units[last - 1].length;
  return text.substr(begin, end - begin);
}

}  // namespace sorrelvox::unicode
