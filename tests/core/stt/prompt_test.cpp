/*
 * Checks how a list of terms becomes one prompt sentence in Russian or English, held to a
 * character budget. The budget is 420 characters when the sentence contains Cyrillic and 500
 * otherwise. Terms that do not fit are dropped from the front, so the last ones survive, and if
 * none fits there is no prompt at all. Expected values are built from copies of the two sentence
 * openings, which must match the production text exactly.
 */
#include "core/stt/prompt.h"

#include <gtest/gtest.h>

#include "unicode/utf8.h"

namespace sorrelvox {
namespace {

const std::string EN_HEAD = "A work dictation about servers and development; it mentions ";
const std::string RU_HEAD = "Рабочая диктовка про серверы и разработку; встречаются термины ";

// Counting from 100 keeps every suffix three digits wide for the 80 terms used here, so each term
// has the same length.
std::vector<std::string> numbered(const std::string& stem, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i)
    out.push_back(stem + std::to_string(100 + i));
  return out;
}

TEST(SttBuildPromptTest, NoTermsGivesNoPrompt) {
  EXPECT_EQ(build_prompt({}, "en"), std::nullopt);
  EXPECT_EQ(build_prompt({}, "ru"), std::nullopt);
}

TEST(SttBuildPromptTest, TermsGoIntoTheSentenceOfTheLanguage) {
  struct Case {
    std::vector<std::string> terms;
    std::string language;
    std::string expected;
  };
  // A language other than "ru" gets the English sentence, while the terms themselves are kept in
  // whatever script they have.
  const Case cases[] = {
      {{"Kubernetes"}, "en", EN_HEAD + "Kubernetes."},
      {{"Kubernetes", "nginx", "gRPC"}, "en", EN_HEAD + "Kubernetes, nginx, gRPC."},
      {{"Kubernetes", "Постгрес"}, "ru", RU_HEAD + "Kubernetes, Постгрес."},
      {{"Kubernetes"}, "de", EN_HEAD + "Kubernetes."},
      {{"Kubernetes"}, "", EN_HEAD + "Kubernetes."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_prompt(c.terms, c.language), c.expected) << c.language;
  }
}

struct BudgetCase {
  // Becomes part of the generated test name, so it must be unique and free of spaces.
  const char* name;
  std::string stem;
  std::string language;
  // When set, replaces the last numbered term. As the last term is the one kept longest, a single
  // Cyrillic letter there holds the whole sentence to the smaller budget.
  std::optional<std::string> last_term;
  std::size_t budget;
};

void PrintTo(const BudgetCase& c, std::ostream* out) {
  *out << c.name;
}

class SttPromptBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

// Many terms: the sentence is held to the budget, the terms kept are the
// last ones, in order, and one more term from the front would not fit.
TEST_P(SttPromptBudgetTest, DropsTermsFromTheFrontUntilTheSentenceFits) {
  const BudgetCase& c = GetParam();
  std::vector<std::string> terms = numbered(c.stem, 80);
  if (c.last_term) terms.back() = *c.last_term;
  const std::optional<std::string> prompt = build_prompt(terms, c.language);
  ASSERT_TRUE(prompt.has_value());
  EXPECT_LE(unicode::char_count(*prompt), c.budget);

  const std::string& head = c.language == "ru" ? RU_HEAD : EN_HEAD;
  ASSERT_EQ(prompt->rfind(head, 0), 0u);
  ASSERT_EQ(prompt->back(), '.');
  const std::string list = prompt->substr(head.size(), prompt->size() - head.size() - 1);
  EXPECT_TRUE(list.ends_with(terms.back()));
  // Find where the kept terms start and check one more would overflow.
  std::size_t kept = 1;
  // Counts separators, and one more term than separators was kept; this works because no term
  // contains a comma itself.
  for (std::size_t pos = 0; (pos = list.find(", ", pos)) != std::string::npos; pos += 2)
    ++kept;
  // Guarantees that first is at least 1, so terms[first - 1] below exists.
  ASSERT_LT(kept, terms.size());
  const std::size_t first = terms.size() - kept;
  EXPECT_EQ(list.substr(0, terms[first].size()), terms[first]);
  // The 2 is the ", " the extra term would bring. In the plain English case the frame is 61
  // characters and 49 terms of 7 take 49 * 9 - 2 = 439, which makes exactly 500; a 50th would make
  // 509.
  const std::size_t with_one_more =
      unicode::char_count(*prompt) + unicode::char_count(terms[first - 1]) + 2;
  EXPECT_GT(with_one_more, c.budget);
}

INSTANTIATE_TEST_SUITE_P(
    SttBudgets, SttPromptBudgetTest,
    ::testing::Values(BudgetCase{"RussianSentence", "term", "ru", std::nullopt, 420},
                      BudgetCase{"EnglishSentence", "term", "en", std::nullopt, 500},
                      BudgetCase{"EnglishWithCyrillicTerms", "терм", "en", std::nullopt, 420},
                      BudgetCase{"EnglishWithOneCyrillicTerm", "term", "en", "Ж", 420}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SttBuildPromptTest, BudgetCountsCharactersNotBytes) {
  // 30 terms of 8 letters with 29 separators are 298 characters, and the opening and the full stop
  // bring that to 362. The terms alone take 480 bytes, so counting bytes would wrongly drop some.
  const std::vector<std::string> terms(30, "абвгдежз");
  std::string full = RU_HEAD;
  for (std::size_t i = 0; i < terms.size(); ++i)
    full += (i ? ", " : "") + terms[i];
  full += ".";
  ASSERT_LE(unicode::char_count(full), 420u);
  ASSERT_GT(full.size(), 420u);
  EXPECT_EQ(build_prompt(terms, "ru"), full);
}

TEST(SttBuildPromptTest, SentenceExactlyAtTheBudgetFits) {
  // 61 characters with the full stop, which leaves 439 for the term; one more makes 501, and with
  // no other term to fall back on the prompt is gone.
  const std::size_t frame = unicode::char_count(EN_HEAD) + 1;
  const std::string term(500 - frame, 'x');
  EXPECT_EQ(build_prompt({term}, "en"), EN_HEAD + term + ".");
  EXPECT_EQ(build_prompt({term + "x"}, "en"), std::nullopt);
}

TEST(SttBuildPromptTest, ATermTooLongForTheBudgetGivesNoPrompt) {
  EXPECT_EQ(build_prompt({std::string(600, 'k')}, "en"), std::nullopt);
  // 400 letters plus the Russian frame of 64 make 464: over 420, though the English budget would
  // have allowed that length.
  EXPECT_EQ(build_prompt({std::string(400, 'k')}, "ru"), std::nullopt);
  // The long term is dropped from the front; the short last one survives.
  EXPECT_EQ(build_prompt({std::string(600, 'k'), "nginx"}, "en"), EN_HEAD + "nginx.");
}

TEST(SttBuildPromptTest, DroppingTheOnlyCyrillicTermRaisesTheBudget) {
  // With the Cyrillic term the sentence is over 420; without it, it is
  // between 420 and 500, which the plain budget allows.
  const std::size_t frame = unicode::char_count(EN_HEAD) + 1;
  // The frame is 61, so this is 389 letters. With "Ж" and its separator the sentence has 453
  // characters; dropping them leaves 450. The budget must therefore be worked out again after each
  // drop, or this term would be lost too.
  const std::string latin(450 - frame, 'q');
  const std::optional<std::string> prompt = build_prompt({"Ж", latin}, "en");
  EXPECT_EQ(prompt, EN_HEAD + latin + ".");
  EXPECT_EQ(unicode::char_count(*prompt), 450u);
}

}  // namespace
}  // namespace sorrelvox
