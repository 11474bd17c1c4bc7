// The lookup rule over small tables that show each fallback and failure.
#include "i18n/lookup.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace sorrelvox::i18n {
namespace {

constexpr std::array<Entry, 6> FALLBACK = {{
    {"both", "Оба {n}"},
    {"empty_both", ""},
    {"empty_current", "Запасной текст"},
    {"only_fallback", "Только запасной"},
    {"page", "Показано: {shown} · всего: {total}"},
    {"stray", "Скобка { {n}"},
}};
// Lacks only_fallback and adds only_current. Keys shared with FALLBACK carry different texts,
// except empty_both, so a result shows which table it came from.
constexpr std::array<Entry, 6> CURRENT = {{
    {"both", "Both {n}"},
    {"empty_both", ""},
    {"empty_current", ""},
    {"only_current", "Only current"},
    {"page", "{shown} shown · {total} records"},
    {"stray", "Brace { {n}"},
}};
// Checked while compiling: an entry added out of key order, or a key repeated within one table,
// stops the build here.
static_assert(is_strictly_sorted(FALLBACK) && is_strictly_sorted(CURRENT));

TEST(StringLookup, FollowsTheFallbackAndSubstitutionRules) {
  struct Case {
    std::string_view name;
    std::string_view key;
    Params values;
    std::string want;
  };
  const Case cases[] = {
      {"current text", "both", {{"n", 3}}, "Both 3"},
      {"no values: stored template, braces kept", "both", {}, "Both {n}"},
      {"extra values change nothing", "both", {{"n", 3}, {"other", "x"}}, "Both 3"},
      {"a missing value gives the stored template",
       "page",
       {{"shown", 5}},
       "{shown} shown · {total} records"},
      {"only unused values give the stored template", "both", {{"other", 1}}, "Both {n}"},
      {"a stray brace gives the stored template", "stray", {{"n", 1}}, "Brace { {n}"},
      {"empty in current: fallback text", "empty_current", {}, "Запасной текст"},
      {"missing in current: fallback text", "only_fallback", {}, "Только запасной"},
      {"missing from both: the key", "absent.key", {{"n", 1}}, "absent.key"},
      {"empty in both: the key, never a blank", "empty_both", {}, "empty_both"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup(CURRENT, FALLBACK, c.key, c.values), c.want) << c.name;
  }
}

TEST(StringLookup, FallbackTemplateIsFilledWithTheSameValues) {
  EXPECT_EQ(lookup(CURRENT, FALLBACK, "only_fallback", {{"n", 1}}), "Только запасной");
  // Blanks the current text of "both", so the template has to come from FALLBACK and the 9 has to
  // be put into that one.
  const Entry empty_both[] = {{"both", ""}};
  EXPECT_EQ(lookup(empty_both, FALLBACK, "both", {{"n", 9}}), "Оба 9");
}

TEST(StringLookup, KeyIsMatchedExactly) {
  // "bot" is a prefix of a real key and "bothx" extends it, so a match by prefix in either
  // direction would show here. A miss returns the key itself, which for the empty key is an empty
  // string.
  for (std::string_view key : {"Both", "both ", " both", "bot", "bothx", ""}) {
    EXPECT_EQ(lookup(CURRENT, FALLBACK, key, {}), std::string(key)) << "'" << key << "'";
  }
}

}  // namespace
}  // namespace sorrelvox::i18n
