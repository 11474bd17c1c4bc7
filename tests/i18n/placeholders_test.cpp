// The template language: which braces are placeholders, and how values go in.
#include "i18n/placeholders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelvox::i18n {
namespace {

using Names = std::vector<std::string_view>;

TEST(TemplatePlaceholders, ReadsPlaceholdersAndRefusesEveryOtherBrace) {
  // An empty list means a valid template without placeholders; nullopt means the whole template is
  // malformed. Names are expected in reading order with repeats kept, so "{a}{a}" gives two.
  struct Case {
    std::string_view tmpl;
    std::optional<Names> names;
  };
  const Case cases[] = {
      {"", Names{}},
      {"plain text", Names{}},
      {"{waiting}", Names{"waiting"}},
      {"{shown} shown · {total} records", Names{"shown", "total"}},
      {"{a}{a}", Names{"a", "a"}},
      {"«{text}»", Names{"text"}},
      {"{_x1}", Names{"_x1"}},
      {"{", std::nullopt},
      {"}", std::nullopt},
      {"a { b", std::nullopt},
      {"a } b", std::nullopt},
      {"{name", std::nullopt},
      {"name}", std::nullopt},
      {"{}", std::nullopt},      // automatic positional field
      {"{0}", std::nullopt},     // positional field
      {"{Name}", std::nullopt},  // names are lower case
      {"{two words}", std::nullopt},
      {"{{name}}", std::nullopt},   // no escaped braces
      {"{name:>5}", std::nullopt},  // no format specifications
      {"{name!r}", std::nullopt},
      {"{a{b}}", std::nullopt},
      {"{имя}", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placeholder_names(c.tmpl), c.names) << c.tmpl;
  }
}

TEST(TemplateSubstitute, FillsEveryPlaceholderOrFailsWhole) {
  // The optional separates a failure from an empty result: "{a}" with an empty value gives "",
  // while "{a} {b}" with only a value for a gives nullopt and not a half-filled text.
  struct Case {
    std::string_view tmpl;
    Params values;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"{a} and {b}", {{"a", 1}, {"b", "x"}}, "1 and x"},
      {"{a}{a}", {{"a", 7}}, "77"},
      {"no braces", {{"a", 1}}, "no braces"},
      {"{a}", {{"a", 1}, {"unused", "z"}}, "1"},
      {"Готово. Последняя диктовка: «{text}»",
       {{"text", "привет, мир"}},
       "Готово. Последняя диктовка: «привет, мир»"},
      {"{a} {b}", {{"a", 1}}, std::nullopt},  // a placeholder without a value
      {"{a} {", {{"a", 1}}, std::nullopt},    // a stray brace anywhere fails the whole
      {"{0}", {{"0", 1}}, std::nullopt},
      {"{a}", {{"a", 1}, {"a", 2}}, "1"},  // the first of a repeated name
      {"{a}", {{"a", ""}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(substitute(c.tmpl, c.values), c.want) << c.tmpl;
  }
}

TEST(TemplateSubstitute, InsertsTextAsItIsWithoutExpandingItAgain) {
  // The inserted text holds a placeholder that has a value and a pair of stray braces. Filling the
  // result a second time would either put Ctrl+Alt+D into it or fail on the braces, so equality
  // proves a single pass.
  const Params values = {{"text", "{key} and {text} }{"}, {"key", "Ctrl+Alt+D"}};
  EXPECT_EQ(substitute("“{text}”", values), "“{key} and {text} }{”");
}

TEST(TemplateSubstitute, WritesWholeNumbersInPlainDecimal) {
  struct Case {
    Value value;
    std::string want;
  };
  // The two limits do not fit one 64-bit integer type, so signed and unsigned values must both
  // survive. The uint8_t case must print as the number 200 and not as a character, and "007" must
  // keep its zeros.
  const Case cases[] = {
      {0, "0"},
      {3, "3"},
      {-5, "-5"},
      {1234567, "1234567"},  // no grouping
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::uint8_t{200}, "200"},
      {std::size_t{42}, "42"},
      {std::string("007"), "007"},  // text stays text
  };
  for (const Case& c : cases) {
    // The brackets make a stray space around the number visible and show that the text beside the
    // placeholder is kept.
    EXPECT_EQ(substitute("[{n}]", {{"n", c.value}}), "[" + c.want + "]") << c.want;
  }
}

}  // namespace
}  // namespace sorrelvox::i18n
