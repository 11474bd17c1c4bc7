/*
 * Converts secret text between UTF-8 and UTF-16LE, one character at a time. Malformed input in
 * either direction wipes the partial output and yields nullopt, so a caller gets the whole text or
 * none of it.
 */
#include "platform/utf16le.h"

#include "unicode/utf8.h"

namespace sorrelvox::platform {
namespace {

void append_unit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xff));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

std::optional<std::string> utf8_from_utf16le(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    return static_cast<std::uint32_t>(bytes[2 * i]) |
           (static_cast<std::uint32_t>(bytes[2 * i + 1]) << 8);
  };
  const std::size_t count = bytes.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xd800 && u <= 0xdbff) {
      // A high surrogate needs a low one directly after it; the index test comes first so that
      // unit() never reads past the end.
      if (i + 1 >= count || unit(i + 1) < 0xdc00 || unit(i + 1) > 0xdfff) {
        wipe(out);
        return std::nullopt;
      }
      // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unicode::append(out, 0x10000 + ((u - 0xd800) << 10) + (unit(i + 1) - 0xdc00));
      ++i;
    } else if (u >= 0xdc00 && u <= 0xdfff) {
      wipe(out);
      return std::nullopt;
    } else {
      unicode::append(out, u);
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> utf16le_from_utf8(std::string_view text) {
  std::vector<std::uint8_t> out;
  // An upper bound, since one byte becomes two and four become four: the buffer never reallocates
  // and leaves no unwiped copy.
  out.reserve(text.size() * 2);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unicode::Unit character = unicode::unit_at(text, pos);
    pos += character.length;
    if (!character.valid()) {
      wipe(out);
      return std::nullopt;
    }
    const auto value = static_cast<std::uint32_t>(character.cp);
    if (value >= 0x10000) {
      append_unit(out, 0xd800 + ((value - 0x10000) >> 10));
      append_unit(out, 0xdc00 + ((value - 0x10000) & 0x3ff));
    } else {
      append_unit(out, value);
    }
  }
  return out;
}

void wipe(std::span<std::uint8_t> bytes) noexcept {
  // Volatile keeps the compiler from dropping these writes as dead stores.
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    p[i] = 0;
}

void wipe(std::string& text) noexcept {
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i)
    p[i] = 0;
  text.clear();
}

}  // namespace sorrelvox::platform
