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
  // as a whole word, case-insensitively, and replaced literally.
  std::string apply(std::string_view text) const;
  Transcript apply(const Transcript& text) const;

  // The distinct replacement texts of the enabled rules, in rule order: the
  // names the transcription prompt mentions.
  std::vector<std::string> prompt_terms() const;

 private:
  struct Matcher {
    std::vector<std::int32_t> folded;  // the spelling, case-folded
    std::string replacement;
  };
  std::string apply_one(const std::string& text, const Matcher& matcher) const;

  std::vector<Rule> rules_;
  std::vector<Matcher> matchers_;
};

}  // namespace sorrelvox
