/*
 * Scans UTF-8 by one shared loop that decodes a code point at a time and hands it to a visitor,
 * which returns false to stop early. Each public function is a small visitor that keeps its result
 * in a captured local. Malformed bytes reach the visitors as INVALID, so each test has to give the
 * right answer for that value too.
 */
#include "core/stt/utf8_scan.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>

namespace sorrelvox {
namespace {

// Lies above U+10FFFF, so no decoded character can equal it, and it fails the Cyrillic and Latin-1
// range tests without a special case.
constexpr char32_t INVALID = 0xFFFFFFFF;

// Decodes the code point at `pos` and advances past it; a malformed sequence
// yields INVALID and advances by one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  utf8proc_int32_t value = -1;
  const utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                       static_cast<utf8proc_ssize_t>(text.size() - pos), &value);
  // Stepping one byte guarantees that the loop ends and picks up again at the next valid sequence:
  // the bytes 41 FF 42 count as three.
  if (length <= 0) {
    ++pos;
    return INVALID;
  }
  pos += static_cast<std::size_t>(length);
  return static_cast<char32_t>(value);
}

template <typename Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!visit(next_code_point(text, pos))) return;
  }
}

// The characters Unicode calls white space (property White_Space).
bool is_unicode_space(char32_t c) {
  constexpr std::array<char32_t, 8> OTHERS = {0x85,   0xA0,   0x1680, 0x2028,
                                              0x2029, 0x202F, 0x205F, 0x3000};
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return std::find(OTHERS.begin(), OTHERS.end(), c) != OTHERS.end();
}

}  // namespace

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for_each_code_point(text, [&](char32_t) {
    ++count;
    return true;
  });
  return count;
}

bool has_cyrillic(std::string_view text) {
  bool found = false;
  for_each_code_point(text, [&](char32_t c) {
    found = c >= 0x0400 && c <= 0x04FF;
    return !found;
  });
  return found;
}

bool is_blank(std::string_view text) {
  bool blank = true;
  for_each_code_point(text, [&](char32_t c) {
    blank = c != INVALID && is_unicode_space(c);
    return blank;
  });
  return blank;
}

std::optional<std::string> utf8_to_latin1(std::string_view text) {
  std::string out;
  // Enough for any result, since each character yields one byte from one or more: C3 A9 becomes
  // E9.
  out.reserve(text.size());
  bool ok = true;
  for_each_code_point(text, [&](char32_t c) {
    ok = c <= 0xFF;
    if (ok) out.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    return ok;
  });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace sorrelvox
