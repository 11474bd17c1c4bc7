#include "platform/utf16le.h"

#include <utf8proc.h>

namespace sorrelvox::platform {
namespace {

// Decodes one UTF-8 sequence at `pos`; answers the code point and moves
// `pos`, or -1 for anything malformed (overlong forms and surrogates too).
std::int32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
  utf8proc_int32_t cp = -1;
  const utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                       static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  if (length <= 0) return -1;
  pos += static_cast<std::size_t>(length);
  return cp;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  utf8proc_uint8_t bytes[4];
  const utf8proc_ssize_t length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  wipe(std::span<std::uint8_t>(bytes));
}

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
      if (i + 1 >= count || unit(i + 1) < 0xdc00 || unit(i + 1) > 0xdfff) {
        wipe(out);
        return std::nullopt;
      }
      append_utf8(out, 0x10000 + ((u - 0xd800) << 10) + (unit(i + 1) - 0xdc00));
      ++i;
    } else if (u >= 0xdc00 && u <= 0xdfff) {
      wipe(out);
      return std::nullopt;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> utf16le_from_utf8(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::int32_t cp = next_code_point(text, pos);
    if (cp < 0) {
      wipe(out);
      return std::nullopt;
    }
    const auto value = static_cast<std::uint32_t>(cp);
    if (value >= 0x10000) {
      append_unit(out, 0xd800 + ((value - 0x10000) >> 10));
      append_unit(out, 0xdc00 + ((value - 0x10000) & 0x3ff));
    } else {
      append_unit(out, value);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (next_code_point(text, pos) < 0) return false;
  }
  return true;
}

void wipe(std::span<std::uint8_t> bytes) noexcept {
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
