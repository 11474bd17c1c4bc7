/*
 * Builds the vocabulary sentence by measuring suffixes of the term list and filling a template
 * with the first one that fits. Lengths and Cyrillic flags are summed from the back beforehand, so
 * trying a start costs constant time and only the accepted sentence is assembled.
 */
#include "core/stt/prompt.h"

#include "unicode/utf8.h"

namespace sorrelvox {
namespace {

constexpr std::string_view PLACEHOLDER = "{terms}";
constexpr std::string_view SEPARATOR = ", ";

constexpr std::string_view TEMPLATE_RU =
    "Рабочая диктовка про серверы и разработку; встречаются термины {terms}.";
constexpr std::string_view TEMPLATE_EN =
    "A work dictation about servers and development; it mentions {terms}.";

std::string_view template_for(std::string_view language) {
  return language == "ru" ? TEMPLATE_RU : TEMPLATE_EN;
}

std::string fill(std::string_view sentence, const std::vector<std::string>& terms,
                 std::size_t first) {
  std::string joined;
  for (std::size_t i = first; i < terms.size(); ++i) {
    if (i > first) joined += SEPARATOR;
    joined += terms[i];
  }
  // A template must contain the placeholder: npos plus its size would wrap round to 6 and copy the
  // wrong tail. The search runs before the terms go in, so a term that itself holds "{terms}"
  // stays as it is.
  const std::size_t at = sentence.find(PLACEHOLDER);
  std::string out(sentence.substr(0, at));
  out += joined;
  out += sentence.substr(at + PLACEHOLDER.size());
  return out;
}

}  // namespace

std::optional<std::string> build_prompt(const std::vector<std::string>& terms,
                                        std::string_view language) {
  if (terms.empty()) return std::nullopt;
  const std::string_view sentence = template_for(language);
  const std::size_t frame_chars = unicode::char_count(sentence) - unicode::char_count(PLACEHOLDER);
  const bool frame_cyrillic = unicode::has_cyrillic(sentence);

  // Suffix sums let every candidate start be judged without building it.
  const std::size_t n = terms.size();
  // The extra last slot is the empty suffix. Terms of 4, 6 and 5 characters give 15, 11, 5, 0.
  std::vector<std::size_t> suffix_chars(n + 1, 0);
  std::vector<bool> suffix_cyrillic(n + 1, false);
  for (std::size_t i = n; i-- > 0;) {
    suffix_chars[i] = suffix_chars[i + 1] + unicode::char_count(terms[i]);
    suffix_cyrillic[i] = suffix_cyrillic[i + 1] || unicode::has_cyrillic(terms[i]);
  }
  for (std::size_t first = 0; first < n; ++first) {
    const std::size_t kept = n - first;
    // With those three terms the English frame of 61 gives 61 + 15 + 2 * 2 = 80. `kept` is at
    // least 1, so the subtraction cannot wrap.
    const std::size_t length = frame_chars + suffix_chars[first] + SEPARATOR.size() * (kept - 1);
    // Judged per start, because dropping the last Cyrillic term from an English sentence raises
    // the budget from 420 to 500.
    const bool cyrillic = frame_cyrillic || suffix_cyrillic[first];
    const std::size_t budget = cyrillic ? PROMPT_BUDGET_CYRILLIC_CHARS : PROMPT_BUDGET_CHARS;
    if (length <= budget) return fill(sentence, terms, first);
  }
  return std::nullopt;
}

}  // namespace sorrelvox
