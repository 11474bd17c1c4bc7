/*
 * Splits UTF-8 into units through utf8proc and classifies or folds their code points. `trim` and
 * `char_count` build on `decode`, so a stray byte is one unit in both. Its negative `cp` makes the
 * classifiers answer false and passes through `fold_case` unchanged, which keeps such values out
 * of utf8proc's lookups.
 */
#include "core/text/unicode.h"

#include <utf8proc.h>

namespace sorrelvox::text {

std::vector<Unit> decode(std::string_view text) {
  std::vector<Unit> units;
  // A unit covers at least one byte, so the vector does not grow again.
  units.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8proc_int32_t cp = -1;
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                         static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (length <= 0) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      // Takes a single byte, so decoding resumes at the next one; 0xFF becomes -256, which no code
      // point can equal.
      units.push_back({-1 - static_cast<std::int32_t>(byte), pos, 1});
      ++pos;
    } else {
      units.push_back({cp, pos, static_cast<std::size_t>(length)});
      pos += static_cast<std::size_t>(length);
    }
  }
  return units;
}

bool is_word_char(std::int32_t cp) noexcept {
  if (cp < 0) return false;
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
  // These controls are not in the separator categories tested below.
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0d) || (cp >= 0x1c && cp <= 0x1f) || cp == 0x85) {
    return true;
  }
  const utf8proc_category_t category = utf8proc_category(cp);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

std::int32_t fold_case(std::int32_t cp) noexcept {
  if (cp < 0) return cp;
  // Lower-casing alone would leave ς apart from σ.
  return utf8proc_tolower(utf8proc_toupper(cp));
}

std::string_view trim(std::string_view text) {
  const std::vector<Unit> units = decode(text);
  std::size_t first = 0;
  while (first < units.size() && is_white_space(units[first].cp))
    ++first;
  std::size_t last = units.size();
  while (last > first && is_white_space(units[last - 1].cp))
    --last;
  // Blank or empty text stops here, before indexing `units` could reach outside the vector.
  if (first == last) return text.substr(0, 0);
  const std::size_t begin = units[first].offset;
  const std::size_t end = units[last - 1].offset + units[last - 1].length;
  return text.substr(begin, end - begin);
}

std::size_t char_count(std::string_view text) {
  return decode(text).size();
}

}  // namespace sorrelvox::text
