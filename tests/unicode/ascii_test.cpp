/*
 * Checks that case folding and the caseless comparisons touch ASCII letters only.
 */
#include "unicode/ascii.h"

#include <gtest/gtest.h>

namespace sorrelvox::unicode {
namespace {

TEST(Ascii, OnlyTheAsciiLettersFold) {
  EXPECT_EQ(ascii_lower("Firefox.EXE"), "firefox.exe");
  // The four signs are the direct neighbours of A–Z and a–z, where a range check off by one would
  // show.
  EXPECT_EQ(ascii_lower("ÄÖ Ж @[`{"), "ÄÖ Ж @[`{") << "other bytes pass untouched";
  static_assert(ascii_lower('Z') == 'z' && ascii_lower('[') == '[');

  EXPECT_TRUE(ascii_iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(ascii_iequals("Content-Type", "Content-Typ"));
  EXPECT_FALSE(ascii_iequals("Ä", "ä")) << "no fold beyond ASCII";
  EXPECT_TRUE(ascii_istarts_with("HTTPS://host", "https://"));
  EXPECT_FALSE(ascii_istarts_with("http", "https://"));
}

}  // namespace
}  // namespace sorrelvox::unicode
