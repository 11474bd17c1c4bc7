#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text/rule.h"
#include "log/sensitive.h"

namespace sorrelvox {

// The deterministic replacement pass over every transcript. Immutable once
// built: a new rule set means a new Dictionary, so a transcript being
// processed always sees one complete set. Matchers are compiled once here.
class Dictionary {
 public:
  // The default rules.
  Dictionary();
  explicit Dictionary(std::vector<Rule> rules);

  const std::vector<Rule>& rules() const noexcept { return rules_; }

  // Every enabled rule applied: longer spellings first, each spelling found
  // as a whole word, case-insensitively, and replaced literally. A rule that
  // would grow the text past MAX_RESULT_BYTES or GROWTH_LIMIT times what it
  // was given stops the pass: the text stays as it stood before that rule
  // and the rule's number (its place in rules(), from 1) is logged, so no
  // set of rules can lose a dictation or exhaust memory.
  static constexpr std::size_t MAX_RESULT_BYTES = 65536;
  static constexpr std::size_t GROWTH_LIMIT = 16;
  std::string apply(std::string_view text) const;
  Transcript apply(const Transcript& text) const;

  // The distinct replacement texts of the enabled rules, in rule order: the
  // names the transcription prompt mentions.
  std::vector<std::string> prompt_terms() const;

 private:
  struct Matcher {
    std::vector<std::int32_t> folded;  // the spelling, case-folded
    std::string replacement;
    std::size_t rule_number;  // place of its rule in rules_, from 1
  };

  std::vector<Rule> rules_;
  std::vector<Matcher> matchers_;
};

}  // namespace sorrelvox
