/*
 * Checks the UTF-8 helpers on well-formed text and on bytes that are not text. Decoding gives
 * units that carry a code point, an offset and a length, and a byte that is no text becomes a
 * negative value instead of being dropped. Counting, cutting, folding and the character classes
 * are then tested against both kinds.
 */
#include "unicode/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorrelvox::unicode {
namespace {

TEST(Utf8, DecodingKeepsEveryByteAndMarksTheOnesThatAreNoText) {
  // a, ё (2 bytes), 😀 (4), a stray byte, an overlong "/", a surrogate, z.
  const std::string text = "a\xD1\x91\xF0\x9F\x98\x80\xFF\xC0\xAF\xED\xA0\x80z";
  const std::vector<Unit> units = decode(text);
  std::size_t covered = 0;
  // Offsets must equal the lengths summed so far, so no byte is skipped or read twice.
  for (const Unit& unit : units) {
    EXPECT_EQ(unit.offset, covered) << "units follow each other without a gap";
    covered += unit.length;
  }
  EXPECT_EQ(covered, text.size());
  ASSERT_GE(units.size(), 4u);
  EXPECT_EQ(units[0], (Unit{'a', 0, 1}));
  EXPECT_EQ(units[1], (Unit{0x451, 1, 2}));
  EXPECT_EQ(units[2], (Unit{0x1F600, 3, 4}));
  // A stray byte b is stored as -1 - b, so 0xFF becomes -256. It stays recoverable and cannot
  // clash with a code point.
  EXPECT_EQ(units[3], (Unit{-1 - 0xFF, 7, 1}));
  for (std::size_t i = 3; i + 1 < units.size(); ++i)
    EXPECT_FALSE(units[i].valid()) << "unit " << i << " is no text";
  EXPECT_EQ(units.back(), (Unit{'z', text.size() - 1, 1}));
  EXPECT_EQ(char_count(text), units.size());
  EXPECT_FALSE(is_valid(text));
  EXPECT_TRUE(is_valid("ёж 😀"));
  EXPECT_TRUE(is_valid(""));
}

TEST(Utf8, CountingAndCuttingNeverSplitACharacter) {
  struct Case {
    std::string text;
    std::size_t chars;
    std::size_t max_bytes;
    std::string prefix;  // prefix_within(text, max_bytes)
    std::size_t first;   // how many characters bytes_of_chars takes
    std::size_t first_bytes;
  };
  // A cut falls back to the last whole character: "ёж" within 3 bytes gives "ё", since ж would end
  // at byte 4. Asking for more characters than there are takes the whole text.
  const Case cases[] = {
      {"", 0, 3, "", 2, 0},
      {"abc", 3, 2, "ab", 2, 2},
      {"abc", 3, 9, "abc", 9, 3},
      {"ёж", 2, 3, "ё", 1, 2},
      {"ёж", 2, 1, "", 2, 4},
      {"😀x", 2, 3, "", 1, 4},
      {"😀x", 2, 4, "😀", 2, 5},
      {"a\xFF", 2, 1, "a", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(char_count(c.text), c.chars);
    EXPECT_EQ(prefix_within(c.text, c.max_bytes), c.prefix);
    EXPECT_EQ(bytes_of_chars(c.text, c.first), c.first_bytes);
  }
}

TEST(Utf8, TrimAndCaseWorkOnCharacters) {
  EXPECT_EQ(trim("  \t ёж \u2028"), "ёж");
  EXPECT_EQ(trim("\u00a0"), "");
  EXPECT_EQ(trim("\xFF x \xFF"), "\xFF x \xFF") << "a stray byte is no space";
  EXPECT_EQ(char_count("ёж😀"), 3u);
  EXPECT_EQ(char_count("a\xff"), 2u);
  EXPECT_EQ(fold_case(U'Σ'), fold_case(U'ς'));
  EXPECT_EQ(fold_case(U'Ё'), U'ё');
  EXPECT_EQ(fold_case(-1 - 0xFF), -1 - 0xFF);
  // Full folding can change the length: ß becomes ss. Text with a stray byte has no folded form at
  // all.
  EXPECT_EQ(case_folded("Straße ЁЖ"), "strasse ёж");
  EXPECT_EQ(case_folded("A\xFF"), std::nullopt);
}

TEST(Utf8, CharacterClassesAgreeWhereTheyShouldAndDifferWhereTheyMust) {
  struct Case {
    std::int32_t cp;
    bool word;
    bool space;     // is_white_space, as text tools read it
    bool property;  // has_white_space_property
  };
  // The two space tests part at 0x1C, which is_white_space accepts and the property does not. A
  // negative unit belongs to no class.
  const Case cases[] = {
      {'a', true, false, false},     {U'ж', true, false, false},   {'7', true, false, false},
      {'_', true, false, false},     {0x301, true, false, false},  {'-', false, false, false},
      {' ', false, true, true},      {'\t', false, true, true},    {0xA0, false, true, true},
      {0x2028, false, true, true},   {0x3000, false, true, true},  {0x85, false, true, true},
      {0x1C, false, true, false},    {0x200B, false, false, false}, {-1 - 0x20, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(is_word_char(c.cp), c.word);
    EXPECT_EQ(is_white_space(c.cp), c.space);
    EXPECT_EQ(has_white_space_property(c.cp), c.property);
  }
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \u00a0\u3000\n"));
  // is_blank follows the property, so 0x1C counts as content.
  EXPECT_FALSE(is_blank(" \x1c "));
  EXPECT_FALSE(is_blank(" \xFF "));
  EXPECT_TRUE(has_cyrillic("abc ж"));
  // 0xD0 can begin a Cyrillic letter, but alone it is only a stray byte.
  EXPECT_FALSE(has_cyrillic("abc \xD0"));
}

TEST(Utf8, EncodingAndLatin1) {
  EXPECT_EQ(encode(U'ж'), "ж");
  EXPECT_EQ(encode(0x1F600), "😀");
  // Past the last code point, 0x10FFFF, encode gives the replacement while append reports false.
  EXPECT_EQ(encode(0x110000), std::string(REPLACEMENT));
  std::string out = "x";
  EXPECT_FALSE(append(out, 0x110000));
  EXPECT_EQ(out, "x") << "nothing is appended for what is no code point";
  EXPECT_TRUE(append(out, U'é'));
  EXPECT_EQ(out, "xé");

  // é is U+00E9 and fits one byte; ж lies above 0xFF, so the whole conversion fails.
  EXPECT_EQ(to_latin1("café"), std::string("caf\xE9"));
  EXPECT_EQ(to_latin1("ж"), std::nullopt);
  EXPECT_EQ(to_latin1("a\xFF"), std::nullopt);
}

}  // namespace
}  // namespace sorrelvox::unicode
