#include "core/text/dictionary.h"

#include <gtest/gtest.h>

namespace sorrelvox {
namespace {

Rule replace(std::string pat, std::string repl, bool enabled = true) {
  return {RuleType::REPLACE, std::move(pat), std::move(repl), enabled};
}

struct Case {
  std::string input;
  std::string output;
};

void expect_cases(const Dictionary& dictionary, const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(dictionary.apply(c.input), c.output) << c.input;
}

TEST(Dictionary, DefaultsMatchWholeWordsInAnyCase) {
  const Dictionary defaults;
  EXPECT_EQ(defaults.rules(), default_rules());
  expect_cases(defaults, {
                             {"впс", "VPS"},
                             {"ВПС", "VPS"},
                             {"Впс", "VPS"},
                             {"впс, впн.", "VPS, VPN."},
                             {"купил впс", "купил VPS"},
                             {"впсовый", "впсовый"},
                             {"мойвпс", "мойвпс"},
                             {"впс2", "впс2"},
                             {"впс_x", "впс_x"},
                             {"(впс)", "(VPS)"},
                             {"прот", "прод"},
                             {"протокол", "протокол"},
                             {"на прот сервере", "на прод сервере"},
                             {"", ""},
                         });
}

TEST(Dictionary, PatternsAreLiteralAndBoundariesLookOutsideTheMatch) {
  const Dictionary dictionary({replace("a.b", "DOT"), replace("(x", "PAREN"), replace("+1", "PLUS"),
                               replace("c++", "CPP"), replace("[z]*", "STAR")});
  expect_cases(dictionary, {
                               {"a.b", "DOT"},
                               {"axb", "axb"},
                               {"(x", "PAREN"},
                               {"y(x", "y(x"},  // the letter before the match is outside it
                               {"-(x", "-PAREN"},
                               {"(xy", "(xy"},
                               {"call +1 now", "call PLUS now"},
                               {"a+1", "a+1"},
                               {"I like c++.", "I like CPP."},
                               {"[z]*", "STAR"},
                               {"[z]]", "[z]]"},
                           });
}

TEST(Dictionary, ReplacementIsInsertedExactlyAsWritten) {
  const Dictionary dictionary({replace("x", "\\1 $0 \\g<0> & |")});
  EXPECT_EQ(dictionary.apply("a x b"), "a \\1 $0 \\g<0> & | b");
  const Dictionary removal({replace("эээ", "")});
  EXPECT_EQ(removal.apply("эээ ну эээ"), " ну ");
}

TEST(Dictionary, LongerSpellingsWinAndEachMatcherSeesThePreviousResult) {
  const Dictionary longest({replace("впс", "VPS"), replace("впс премиум", "VPS Premium")});
  EXPECT_EQ(longest.apply("впс премиум и впс"), "VPS Premium и VPS");
  // The shorter matcher runs on text the longer one left.
  const Dictionary chained({replace("abc", "x y"), replace("x", "z")});
  EXPECT_EQ(chained.apply("abc"), "z y");
  // Matches do not overlap and are found left to right.
  const Dictionary repeated({replace("aa", "b")});
  EXPECT_EQ(repeated.apply("aa aa aaa"), "b b aaa");
}

TEST(Dictionary, UnicodeLettersDigitsAndCaseFollowTheStandard) {
  const Dictionary dictionary({replace("ёж", "ЁЖ"), replace("straße", "street"),
                               replace("σοφία", "sophia"), replace("日本", "Japan"),
                               replace("naïve", "naive")});
  expect_cases(dictionary,
               {
                   {"ЁЖ ёж Ёж", "ЁЖ ЁЖ ЁЖ"},
                   {"ежёж", "ежёж"},
                   {"STRASSE", "STRASSE"},  // simple mappings only, as Windows does
                   {"Straße!", "street!"},
                   {"ΣΟΦΊΑ", "sophia"},
                   {"日本", "Japan"},
                   {"日本語", "日本語"},  // ideographs are word characters
                   {"x日本", "x日本"},
                   {"NAÏVE", "naive"},
                   {"naïve\xcc\x81", "naïve\xcc\x81"},  // a combining mark continues the word
                   {"٣ёж", "٣ёж"},                      // an Arabic-Indic digit is a digit
                   {"ёж\xff", "ЁЖ\xff"},                // a stray byte is kept and is no letter
               });
}

TEST(Dictionary, AlternativesTrimDropBlanksAndSortLongestFirst) {
  EXPECT_EQ(alternatives(replace(" | впс |  ", "VPS")), std::vector<std::string>{"впс"});
  EXPECT_EQ(alternatives(replace("ab|abcd|xy|abc", "z")),
            (std::vector<std::string>{"abcd", "abc", "ab", "xy"}));
  EXPECT_EQ(alternatives(replace("\u00a0ёж\t|\u3000", "z")), std::vector<std::string>{"ёж"});
  EXPECT_TRUE(alternatives(replace("|||", "z")).empty());
  const Dictionary dictionary({replace("вэпээс|впс|", "VPS")});
  EXPECT_EQ(dictionary.apply("вэпээс и впс"), "VPS и VPS");
  EXPECT_EQ(Dictionary({replace("   ", "x")}).apply("a   b"), "a   b");
}

TEST(Dictionary, DisabledRulesDoNothingAndPromptTermsAreDistinct) {
  const Dictionary dictionary({replace("впс", "VPS", false), replace("впн", "VPN"),
                               replace("вэпээн", "VPN"), replace("прот", "прод"),
                               replace("кубер", "Kubernetes", false)});
  EXPECT_EQ(dictionary.apply("впс впн вэпээн"), "впс VPN VPN");
  EXPECT_EQ(dictionary.prompt_terms(), (std::vector<std::string>{"VPN", "прод"}));
  EXPECT_EQ(Dictionary().prompt_terms(), (std::vector<std::string>{"VPS", "VPN", "прод"}));
  EXPECT_TRUE(Dictionary(std::vector<Rule>{}).prompt_terms().empty());
  EXPECT_EQ(Dictionary(std::vector<Rule>{}).apply("впс"), "впс");
  EXPECT_EQ(dictionary.apply(Transcript("впн")), Transcript("VPN"));
}

TEST(Dictionary, RuleTypesHaveStableNames) {
  EXPECT_EQ(to_string(RuleType::NORMALIZE), "normalize");
  EXPECT_EQ(to_string(RuleType::REPLACE), "replace");
  EXPECT_EQ(rule_type_from_string("normalize"), RuleType::NORMALIZE);
  EXPECT_EQ(rule_type_from_string("regex"), std::nullopt);
  EXPECT_EQ(rule_type_from_string("Replace"), std::nullopt);
}

}  // namespace
}  // namespace sorrelvox
