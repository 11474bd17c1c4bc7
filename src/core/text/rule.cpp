/*
 * Splits a rule's pattern into the spellings to match, maps rule kinds to and from their stored
 * words, and copies the default table into owned, enabled rules.
 */
#include "core/text/rule.h"

#include <algorithm>

#include "unicode/utf8.h"

namespace sorrelvox {

std::string_view to_string(RuleType type) noexcept {
  switch (type) {
    case RuleType::NORMALIZE:
      return "normalize";
    case RuleType::REPLACE:
      return "replace";
  }
  return "replace";
}

std::optional<RuleType> rule_type_from_string(std::string_view text) noexcept {
  if (text == "normalize") return RuleType::NORMALIZE;
  if (text == "replace") return RuleType::REPLACE;
  return std::nullopt;
}

std::vector<std::string> alternatives(const Rule& rule) {
  std::vector<std::string> pieces;
  std::string_view rest = rule.pat;
  while (true) {
    const std::size_t bar = rest.find('|');
    // Without a bar left, `bar` is npos and substr takes the whole rest; "a| |b" yields "a" and
    // "b".
    const std::string_view piece = unicode::trim(rest.substr(0, bar));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  // Ranks by characters, not bytes: "впс" takes 6 bytes yet sorts after the four-letter "prod".
  std::stable_sort(pieces.begin(), pieces.end(), [](const std::string& a, const std::string& b) {
    return unicode::char_count(a) > unicode::char_count(b);
  });
  return pieces;
}

std::vector<Rule> default_rules() {
  std::vector<Rule> rules;
  for (const auto& spec : DEFAULT_RULES) {
    rules.push_back({spec.type, std::string(spec.pat), std::string(spec.repl), true});
  }
  return rules;
}

}  // namespace sorrelvox
