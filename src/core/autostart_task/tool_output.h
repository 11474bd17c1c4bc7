#pragma once

// The scheduler tool writes messages in the console code page and task
// documents in UTF-16. Decodes either into UTF-8, so that a mangled
// character never turns a working query into a failure. Pure.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sorrelvox {

// UTF-16 when the bytes start with a byte-order mark or their second byte
// is 0 (little-endian without a mark); else the first of UTF-8,
// Windows-1251 and code page 866 that decodes strictly; else UTF-8 with
// replacement characters.
std::string decode_tool_output(std::span<const std::uint8_t> bytes);

}  // namespace sorrelvox
