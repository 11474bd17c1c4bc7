/*
 * Turns raw tool output into UTF-8 by trying decoders in a fixed order and keeping the first that
 * fits. Input that looks like UTF-16 goes straight to its own decoder. The rest meets strict
 * decoders, which give nullopt at the first byte they cannot explain, so the next one starts again
 * from the raw bytes. The lenient decoders put U+FFFD in place of damaged input instead of
 * failing. Calls share nothing but the constant tables.
 */
#include "core/autostart_task/tool_output.h"

#include <array>
#include <cstdint>

namespace sorrelvox {

namespace {

// The upper halves of the two Cyrillic code pages, as code points; 0 marks
// a byte the code page leaves undefined.
constexpr std::array<char32_t, 128> WINDOWS_1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// Like the table above, indexed by byte minus 0x80, so an entry's position is its meaning. Byte
// 0x98 gives index 0x18, which is 0 in WINDOWS_1251 but 0x0428 here.
constexpr std::array<char32_t, 128> CP866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

constexpr char32_t REPLACEMENT = 0xFFFD;

// Does not check for surrogates or values above 0x10FFFF; the callers replace or reject those
// first. U+0416 takes the two-byte branch: 0x416 >> 6 is 0x10, giving 0xD0, and the low six bits
// give 0x96.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string from_utf16(std::span<const std::uint8_t> bytes) {
  bool big_endian = false;
  std::size_t at = 0;
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    big_endian = true;
    at = 2;
  } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    at = 2;
  }
  // Reads two bytes, so i + 1 must lie inside the input; both uses below test that first. Without
  // a mark the units are read as little-endian.
  const auto unit = [&](std::size_t i) -> char32_t {
    return big_endian ? char32_t(bytes[i] << 8 | bytes[i + 1])
                      : char32_t(bytes[i + 1] << 8 | bytes[i]);
  };
  std::string out;
  while (at + 1 < bytes.size()) {
    const char32_t first = unit(at);
    at += 2;
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (at + 1 < bytes.size()) {
        const char32_t second = unit(at);
        if (second >= 0xDC00 && second <= 0xDFFF) {
          at += 2;
          // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
          append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
          continue;
        }
      }
      // Only the high surrogate has been consumed at this point, so the unit after it is decoded
      // on its own: D800 0041 becomes U+FFFD and then "A".
      append_utf8(out, REPLACEMENT);
    } else if (first >= 0xDC00 && first <= 0xDFFF) {
      append_utf8(out, REPLACEMENT);
    } else {
      append_utf8(out, first);
    }
  }
  // An odd byte count leaves half a unit, which becomes one replacement character.
  if (at < bytes.size()) append_utf8(out, REPLACEMENT);
  return out;
}

// One UTF-8 sequence at `at`: its code point and length, or nullopt when
// the bytes there are not UTF-8 (overlong forms and surrogates included).
std::optional<std::pair<char32_t, std::size_t>> utf8_at(std::span<const std::uint8_t> b,
                                                        std::size_t at) {
  const std::uint8_t lead = b[at];
  if (lead < 0x80) return std::pair{char32_t(lead), std::size_t{1}};
  std::size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up cannot begin a sequence.
    return std::nullopt;
  }
  if (at + length > b.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((b[at + i] & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b[at + i] & 0x3F);
  }
  // The bit patterns alone admit too much: E0 80 AF yields 0x2F, below the three-byte minimum of
  // 0x800, and F4 90 80 80 yields 0x110000, past the last code point.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair{c, length};
}

std::optional<std::string> utf8_strict(std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto seq = utf8_at(bytes, at);
    if (!seq) return std::nullopt;
    at += seq->second;
  }
  // Valid input is already the result, so the bytes are copied unchanged, a leading UTF-8 mark
  // included.
  return std::string(bytes.begin(), bytes.end());
}

std::string utf8_replacing(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    if (const auto seq = utf8_at(bytes, at)) {
      append_utf8(out, seq->first);
      at += seq->second;
    } else {
      append_utf8(out, REPLACEMENT);
      // Moving on by a single byte lets decoding resume at the next good one: E2 82 41 gives two
      // replacement characters, then "A".
      ++at;
    }
  }
  return out;
}

std::optional<std::string> code_page_strict(std::span<const std::uint8_t> bytes,
                                            const std::array<char32_t, 128>& upper) {
  std::string out;
  for (const std::uint8_t byte : bytes) {
    const char32_t c = byte < 0x80 ? char32_t(byte) : upper[byte - 0x80];
    // Byte 0 is a genuine code point 0; a zero for any other byte is a gap in the table and
    // rejects the whole input.
    if (c == 0 && byte != 0) return std::nullopt;
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::string decode_tool_output(std::span<const std::uint8_t> bytes) {
  const bool bom = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                         (bytes[0] == 0xFE && bytes[1] == 0xFF));
  // Must come before the UTF-8 attempt: "<" in UTF-16 is 3C 00, and both bytes are also valid
  // UTF-8, so the text would come back with a NUL after each ASCII character.
  if (bom || (bytes.size() >= 2 && bytes[1] == 0x00)) return from_utf16(bytes);
  // Must come before the code pages, which accept almost any byte: D0 96 is one letter in UTF-8
  // but would pass as two Windows-1251 characters, 0x0420 and 0x2013.
  if (auto text = utf8_strict(bytes)) return *text;
  if (auto text = code_page_strict(bytes, WINDOWS_1251)) return *text;
  if (auto text = code_page_strict(bytes, CP866)) return *text;
  return utf8_replacing(bytes);
}

}  // namespace sorrelvox
