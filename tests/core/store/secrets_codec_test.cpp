/*
 * Pins the conversion between UTF-8 text and little-endian UTF-16 bytes, and the clearing of
 * buffers. Each pair in the first table goes through both directions, so the two functions are
 * held to fixed bytes and not merely to each other. Malformed input must come back as nullopt from
 * either side.
 */
#include <gtest/gtest.h>

#include "platform/utf16le.h"
#include "unicode/utf8.h"

namespace sorrelvox::platform {
namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values)
    out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(Utf16le, TextRoundTripsThroughTheCredentialForm) {
  struct Case {
    std::string text;
    std::vector<std::uint8_t> blob;
  };
  // The emoji needs a surrogate pair: U+1F600 less 0x10000 is 0xF600, which splits into D83D and
  // DE00, stored low byte first. The last case passes its length, 3, because a plain literal would
  // end at the embedded NUL.
  const std::vector<Case> cases = {
      {"", {}},
      {"A", bytes({0x41, 0x00})},
      {"ключ", bytes({0x3a, 0x04, 0x3b, 0x04, 0x4e, 0x04, 0x47, 0x04})},
      {"€", bytes({0xac, 0x20})},
      {"😀", bytes({0x3d, 0xd8, 0x00, 0xde})},
      {std::string("a\0b", 3), bytes({0x61, 0x00, 0x00, 0x00, 0x62, 0x00})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16le_from_utf8(c.text), c.blob) << c.text;
    EXPECT_EQ(utf8_from_utf16le(c.blob), c.text) << c.text;
  }
}

TEST(Utf16le, MalformedBlobsAndTextsAreRefused) {
  for (const auto& blob : {bytes({0x41, 0x00, 0x42}),           // odd length: 3 bytes
                           bytes({0x3d, 0xd8}),                 // lone high surrogate at the end
                           bytes({0x3d, 0xd8, 0x41, 0x00}),     // high surrogate, no low one
                           bytes({0x00, 0xde, 0x41, 0x00})}) {  // lone low surrogate
    EXPECT_EQ(utf8_from_utf16le(blob), std::nullopt);
  }
  // In order: a byte that UTF-8 never uses, a bad continuation byte, an overlong form, an encoded
  // surrogate, a value above U+10FFFF, and a sequence cut off at the end.
  for (const std::string text :
       {"\xff", "\xc3\x28", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\xe2\x82"}) {
    EXPECT_EQ(utf16le_from_utf8(text), std::nullopt);
    EXPECT_FALSE(unicode::is_valid(text));
  }
  EXPECT_TRUE(unicode::is_valid("ключ 😀"));
}

TEST(Utf16le, WipeClearsTheBuffer) {
  std::string secret = "secret";
  // The two overloads leave different results: a string ends up empty, while a byte vector keeps
  // its size and holds zeros.
  wipe(secret);
  EXPECT_TRUE(secret.empty());
  std::vector<std::uint8_t> blob = bytes({1, 2, 3});
  wipe(blob);
  EXPECT_EQ(blob, bytes({0, 0, 0}));
}

}  // namespace
}  // namespace sorrelvox::platform
