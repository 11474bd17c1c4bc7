#include "core/text/dictionary.h"

#include <algorithm>

#include "unicode/utf8.h"

namespace sorrelvox {

Dictionary::Dictionary() : Dictionary(default_rules()) {}

Dictionary::Dictionary(std::vector<Rule> rules) : rules_(std::move(rules)) {
  for (const Rule& rule : rules_) {
    if (!rule.enabled) continue;
    for (const std::string& alternative : alternatives(rule)) {
      Matcher matcher;
      for (const unicode::Unit& unit : unicode::decode(alternative))
        matcher.folded.push_back(unicode::fold_case(unit.cp));
      matcher.replacement = rule.repl;
      matchers_.push_back(std::move(matcher));
    }
  }
  // Longer spellings run first, so "впс премиум" wins over "впс".
  std::stable_sort(matchers_.begin(), matchers_.end(), [](const Matcher& a, const Matcher& b) {
    return a.folded.size() > b.folded.size();
  });
}

std::string Dictionary::apply_one(const std::string& input, const Matcher& matcher) const {
  const std::vector<unicode::Unit> units = unicode::decode(input);
  const std::size_t n = matcher.folded.size();
  if (n == 0 || units.size() < n) return input;

  std::string out;
  bool replaced = false;
  std::size_t copied = 0;  // bytes of `input` already in `out`
  std::size_t i = 0;
  while (i + n <= units.size()) {
    const bool open_before = i == 0 || !unicode::is_word_char(units[i - 1].cp);
    bool match = open_before;
    for (std::size_t k = 0; match && k < n; ++k) {
      match = unicode::fold_case(units[i + k].cp) == matcher.folded[k];
    }
    match = match && (i + n == units.size() || !unicode::is_word_char(units[i + n].cp));
    if (!match) {
      ++i;
      continue;
    }
    out.append(input, copied, units[i].offset - copied);
    out += matcher.replacement;
    replaced = true;
    i += n;
    copied = i < units.size() ? units[i].offset : input.size();
  }
  if (!replaced) return input;
  out.append(input, copied, std::string::npos);
  return out;
}

std::string Dictionary::apply(std::string_view text) const {
  std::string current(text);
  for (const Matcher& matcher : matchers_) {
    if (current.empty()) break;
    current = apply_one(current, matcher);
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
