#include "core/text/dictionary.h"

#include <algorithm>
#include <optional>

#include "unicode/utf8.h"
#include "log/log.h"

namespace sorrelvox {

Dictionary::Dictionary() : Dictionary(default_rules()) {}

Dictionary::Dictionary(std::vector<Rule> rules) : rules_(std::move(rules)) {
  for (std::size_t index = 0; index < rules_.size(); ++index) {
    const Rule& rule = rules_[index];
    if (!rule.enabled) continue;
    for (const std::string& alternative : alternatives(rule)) {
      Matcher matcher;
      for (const unicode::Unit& unit : unicode::decode(alternative))
        matcher.folded.push_back(unicode::fold_case(unit.cp));
      matcher.replacement = rule.repl;
      matcher.rule_number = index + 1;
      matchers_.push_back(std::move(matcher));
    }
  }
  // Longer spellings run first, so "впс премиум" wins over "впс".
  std::stable_sort(matchers_.begin(), matchers_.end(), [](const Matcher& a, const Matcher& b) {
    return a.folded.size() > b.folded.size();
  });
}

namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.dictionary");
}

// A text taken apart once and reused by every matcher that leaves it as it
// is, which is nearly all of them.
struct Decoded {
  std::vector<unicode::Unit> units;
  std::vector<std::int32_t> folded;
  std::vector<bool> word;

  explicit Decoded(std::string_view text) : units(unicode::decode(text)) {
    folded.reserve(units.size());
    word.reserve(units.size());
    for (const unicode::Unit& unit : units) {
      folded.push_back(unicode::fold_case(unit.cp));
      word.push_back(unicode::is_word_char(unit.cp));
    }
  }
};

// The most bytes one rule may leave: never less than it was given, else at
// most GROWTH_LIMIT times that and MAX_RESULT_BYTES.
std::size_t largest_result(std::size_t input) {
  return std::max(input, std::min(Dictionary::MAX_RESULT_BYTES, Dictionary::GROWTH_LIMIT * input));
}

enum class Outcome { UNCHANGED, REPLACED, TOO_LARGE };

// Every whole-word match of `folded` in `input` replaced into `out`; stops as
// soon as the result would pass `limit`.
Outcome replace_matches(const std::string& input, const Decoded& text,
                        const std::vector<std::int32_t>& folded, std::string_view replacement,
                        std::size_t limit, std::string& out) {
  const std::size_t n = folded.size();
  const std::size_t count = text.units.size();
  if (n == 0 || count < n) return Outcome::UNCHANGED;

  bool replaced = false;
  std::size_t copied = 0;  // bytes of `input` already in `out`
  std::size_t i = 0;
  while (i + n <= count) {
    const bool match = (i == 0 || !text.word[i - 1]) &&
                       std::equal(folded.begin(), folded.end(), text.folded.begin() + i) &&
                       (i + n == count || !text.word[i + n]);
    if (!match) {
      ++i;
      continue;
    }
    out.append(input, copied, text.units[i].offset - copied);
    out += replacement;
    if (out.size() > limit) return Outcome::TOO_LARGE;
    replaced = true;
    i += n;
    copied = i < count ? text.units[i].offset : input.size();
  }
  if (!replaced) return Outcome::UNCHANGED;
  out.append(input, copied, std::string::npos);
  return out.size() > limit ? Outcome::TOO_LARGE : Outcome::REPLACED;
}

}  // namespace

std::string Dictionary::apply(std::string_view text) const {
  std::string current(text);
  std::optional<Decoded> decoded;
  for (const Matcher& matcher : matchers_) {
    if (current.empty()) break;
    if (!decoded) decoded.emplace(current);
    std::string next;
    const Outcome outcome = replace_matches(current, *decoded, matcher.folded, matcher.replacement,
                                            largest_result(current.size()), next);
    if (outcome == Outcome::TOO_LARGE) {
      logger().warning(
          "dictionary rule %d would make the text too long; it and the rules after "
          "it were skipped",
          matcher.rule_number);
      break;
    }
    if (outcome == Outcome::REPLACED) {
      current = std::move(next);
      decoded.reset();
    }
  }
  return current;
}

Transcript Dictionary::apply(const Transcript& text) const {
  return Transcript(apply(text.value()));
}

std::vector<std::string> Dictionary::prompt_terms() const {
  std::vector<std::string> terms;
  for (const Rule& rule : rules_) {
    if (!rule.enabled) continue;
    if (std::find(terms.begin(), terms.end(), rule.repl) == terms.end()) {
      terms.push_back(rule.repl);
    }
  }
  return terms;
}

}  // namespace sorrelvox
