/*
 * Builds Dictionary objects from short rule lists, runs texts through apply and compares the
 * results byte for byte. Rules act one after another on the same running text, so several tests
 * depend on which spelling goes first and on what the earlier step left behind. Other checks cover
 * how a pattern splits into spellings, which replacements become prompt terms, and how rule types
 * map to names. The growth test also reads the captured log, where a pass that stopped early must
 * name its rule.
 */
#include "core/text/dictionary.h"

#include <gtest/gtest.h>

#include "support/log/capture.h"

namespace sorrelvox {
namespace {

// `pat` is literal text that may hold several spellings separated by `|`. A rule built with
// `enabled` false stays in the list but must have no effect.
Rule replace(std::string pat, std::string repl, bool enabled = true) {
  return {RuleType::REPLACE, std::move(pat), std::move(repl), enabled};
}

struct Case {
  std::string input;
  std::string output;
};

void expect_cases(const Dictionary& dictionary, const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
  for (const auto& c : cases)
    EXPECT_EQ(dictionary.apply(c.input), c.output) << c.input;
}

TEST(Dictionary, DefaultsMatchWholeWordsInAnyCase) {
  const Dictionary defaults;
  EXPECT_EQ(defaults.rules(), default_rules());
  // A match needs the text's edge or a non-word character on both sides. Letters, digits and the
  // underscore are word characters, so "впс2" and "впс_x" stay as they are while "(впс)" changes.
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
  // These patterns begin or end with punctuation, where a regex-style word boundary would give the
  // wrong answer: between the last "+" of "c++" and a "." there is no change from word to
  // non-word, yet the rule must match. What counts is the character next to the match, so "a+1" is
  // refused because of the "a".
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
  // A regex engine's replacement syntax would expand these as group references; here they must
  // come out as plain characters.
  const Dictionary dictionary({replace("x", "\\1 $0 \\g<0> & |")});
  EXPECT_EQ(dictionary.apply("a x b"), "a \\1 $0 \\g<0> & | b");
  const Dictionary removal({replace("эээ", "")});
  // An empty replacement deletes the match and nothing else, so the spaces around it remain.
  EXPECT_EQ(removal.apply("эээ ну эээ"), " ну ");
}

TEST(Dictionary, LongerSpellingsWinAndEachMatcherSeesThePreviousResult) {
  // The short rule is listed first on purpose. If list order decided, "впс премиум" would become
  // "VPS премиум" and the longer rule would find nothing.
  const Dictionary longest({replace("впс", "VPS"), replace("впс премиум", "VPS Premium")});
  EXPECT_EQ(longest.apply("впс премиум и впс"), "VPS Premium и VPS");
  // The shorter matcher runs on text the longer one left.
  const Dictionary chained({replace("abc", "x y"), replace("x", "z")});
  EXPECT_EQ(chained.apply("abc"), "z y");
  // Matches do not overlap and are found left to right.
  const Dictionary repeated({replace("aa", "b")});
  // "aaa" stays because "aa" has another "a" beside it at either position, so it is not a whole
  // word there.
  EXPECT_EQ(repeated.apply("aa aa aaa"), "b b aaa");
}

// `word` `count` times, separated by single spaces.
std::string repeated(std::string_view word, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) {
    // The separator goes between words only, so `count` one-byte words take 2 * count - 1 bytes:
    // ten give 19. The byte sizes in the growth table rest on this.
    if (k > 0) out += ' ';
    out += word;
  }
  return out;
}

// Nine rules a → ten b, b → ten c, … i → ten j: each one multiplies the text.
std::vector<Rule> multiplying_chain() {
  std::vector<Rule> rules;
  // Run to the end, the nine rules would turn a single "a" into ten to the ninth "j" letters, so
  // the pass has to be bounded.
  for (char from = 'a'; from < 'j'; ++from)
    rules.push_back(replace(std::string(1, from), repeated(std::string(1, from + 1), 10)));
  return rules;
}

TEST(Dictionary, ARuleThatWouldGrowTheTextTooFarStopsThePassAndKeepsTheTextBeforeIt) {
  struct GrowthCase {
    const char* name;
    std::vector<Rule> rules;
    std::string input;
    std::string output;
    // Number of the rule named in the log, counted from one; empty means that nothing may be
    // logged.
    std::optional<int> logged_rule;
  };
  // 5000 letters and 5000 spaces, 10000 bytes. Twenty "y" for each "x" would make 105000 bytes,
  // which is 10.5 times the text, so the relative limit allows it and the absolute cap has to stop
  // it. The trailing space keeps the last "x" a whole word when the "z" run follows it.
  const std::string many_x = repeated("x", 5000) + " ";
  const GrowthCase cases[] = {
      // Nineteen bytes from one is past sixteen times the input.
      {"a chain on one letter stops at once", multiplying_chain(), "a", "a", 1},
      // 19 → 199 → 1999 → 19999 bytes stay within sixteen times each step;
      // the fourth rule would pass the absolute cap.
      {"a chain on a longer text stops at the cap", multiplying_chain(), repeated("a", 10),
       repeated("d", 10000), 4},
      {"one rule past the absolute cap", {replace("x", std::string(20, 'y'))}, many_x, many_x, 1},
      {"a shrinking rule on a text already past the cap",
       {replace("x", "")},
       many_x + std::string(70000, 'z'),
       std::string(5000, ' ') + std::string(70000, 'z'),
       std::nullopt},
      {"ordinary growth", {replace("жс", "JavaScript")}, "жс", "JavaScript", std::nullopt},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so the messages counted below belong to that row alone.
    log::ScopedCapture capture;
    const Dictionary dictionary(c.rules);
    EXPECT_EQ(dictionary.apply(c.input), c.output);
    const auto messages = capture.messages();
    if (c.logged_rule) {
      // ASSERT, because the next checks index the first message.
      ASSERT_EQ(messages.size(), 1u);
      // The space after the number keeps "rule 1 " from matching "rule 10".
      EXPECT_NE(messages[0].find("rule " + std::to_string(*c.logged_rule) + " "), std::string::npos)
          << messages[0];
      // "d d" occurs in the text at the moment the cap row stops, so finding it would mean that
      // dictated text had reached the log.
      EXPECT_EQ(messages[0].find("d d"), std::string::npos) << "no text is logged";
    } else {
      // The streamed front() is evaluated only when the check fails, which means the list has an
      // element.
      EXPECT_TRUE(messages.empty()) << messages.front();
    }
  }
}

TEST(Dictionary, UnicodeLettersDigitsAndCaseFollowTheStandard) {
  // Case is compared one character to one character: "Straße" fits its pattern, while "STRASSE"
  // has one letter more and cannot. "ежёж" stays because the "ж" before the match is a letter.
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
  // Length decides the order, so a spelling comes before its own prefixes; "ab" and "xy" tie and
  // stand as they do in the pattern.
  EXPECT_EQ(alternatives(replace("ab|abcd|xy|abc", "z")),
            (std::vector<std::string>{"abcd", "abc", "ab", "xy"}));
  // Trimming covers Unicode blanks too, here a no-break space and an ideographic space.
  EXPECT_EQ(alternatives(replace("\u00a0ёж\t|\u3000", "z")), std::vector<std::string>{"ёж"});
  EXPECT_TRUE(alternatives(replace("|||", "z")).empty());
  const Dictionary dictionary({replace("вэпээс|впс|", "VPS")});
  EXPECT_EQ(dictionary.apply("вэпээс и впс"), "VPS и VPS");
  // A pattern of blanks leaves no spelling at all, so it must not match the three spaces in the
  // text.
  EXPECT_EQ(Dictionary({replace("   ", "x")}).apply("a   b"), "a   b");
}

TEST(Dictionary, DisabledRulesDoNothingAndPromptTermsAreDistinct) {
  const Dictionary dictionary({replace("впс", "VPS", false), replace("впн", "VPN"),
                               replace("вэпээн", "VPN"), replace("прот", "прод"),
                               replace("кубер", "Kubernetes", false)});
  EXPECT_EQ(dictionary.apply("впс впн вэпээн"), "впс VPN VPN");
  // Two rules produce "VPN" but it is listed once, at its first place; replacements of disabled
  // rules are left out.
  EXPECT_EQ(dictionary.prompt_terms(), (std::vector<std::string>{"VPN", "прод"}));
  EXPECT_EQ(Dictionary().prompt_terms(), (std::vector<std::string>{"VPS", "VPN", "прод"}));
  // An explicit empty list means no rules, unlike the default constructor, which loads the default
  // ones.
  EXPECT_TRUE(Dictionary(std::vector<Rule>{}).prompt_terms().empty());
  EXPECT_EQ(Dictionary(std::vector<Rule>{}).apply("впс"), "впс");
  EXPECT_EQ(dictionary.apply(Transcript("впн")), Transcript("VPN"));
}

TEST(Dictionary, RuleTypesHaveStableNames) {
  EXPECT_EQ(to_string(RuleType::NORMALIZE), "normalize");
  EXPECT_EQ(to_string(RuleType::REPLACE), "replace");
  EXPECT_EQ(rule_type_from_string("normalize"), RuleType::NORMALIZE);
  // Names are matched exactly, case included, and an unknown one gives an empty optional instead
  // of a fallback type.
  EXPECT_EQ(rule_type_from_string("regex"), std::nullopt);
  EXPECT_EQ(rule_type_from_string("Replace"), std::nullopt);
}

}  // namespace
}  // namespace sorrelvox
