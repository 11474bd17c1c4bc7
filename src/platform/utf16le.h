#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelvox::platform {

// The credential stores' text codec. Pure functions, any thread; a refusal
// is nullopt (never an exception besides memory), and a refused conversion
// wipes what it had produced, since the text is a secret.

// UTF-16LE bytes (as the Credential Manager stores text) to UTF-8; nullopt
// for an odd number of bytes or an unpaired surrogate.
std::optional<std::string> utf8_from_utf16le(std::span<const std::uint8_t> bytes);

// UTF-8 text to UTF-16LE bytes; nullopt when `text` is not valid UTF-8.
std::optional<std::vector<std::uint8_t>> utf16le_from_utf8(std::string_view text);

// Overwrites a buffer that held a secret before it is released.
void wipe(std::span<std::uint8_t> bytes) noexcept;
void wipe(std::string& text) noexcept;

}  // namespace sorrelvox::platform
