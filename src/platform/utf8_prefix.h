#pragma once

#include <cstddef>
#include <string_view>

namespace sorrelvox::platform {

// The longest prefix of `text` of at most `max_bytes` bytes that does not cut
// a UTF-8 sequence in two.
inline std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

}  // namespace sorrelvox::platform
