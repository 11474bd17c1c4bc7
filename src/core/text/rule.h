#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelvox {

// The intent of a rule. Both kinds are applied the same way. The string
// values are stored in the dictionary table.
enum class RuleType {
  NORMALIZE,  // the word is heard right but the user spells it another way
  REPLACE,    // the service keeps hearing the word as a different one
};

std::string_view to_string(RuleType type) noexcept;
// nullopt for anything but "normalize" and "replace".
std::optional<RuleType> rule_type_from_string(std::string_view text) noexcept;

// One replacement rule. `pat` holds one or more literal spellings separated
// by "|"; no character in it is special. `repl` is put in literally.
struct Rule {
  RuleType type = RuleType::REPLACE;
  std::string pat;
  std::string repl;
  bool enabled = true;

  friend bool operator==(const Rule&, const Rule&) = default;
};

// The spellings a rule matches: the pattern's pieces with white space
// trimmed, blank ones dropped, longest (in characters) first, ties in
// pattern order.
std::vector<std::string> alternatives(const Rule& rule);

struct DefaultRule {
  RuleType type;
  std::string_view pat;
  std::string_view repl;
};

// The table a new installation starts from.
inline constexpr DefaultRule DEFAULT_RULES[] = {
    {RuleType::NORMALIZE, "впс", "VPS"},
    {RuleType::NORMALIZE, "впн", "VPN"},
    {RuleType::REPLACE, "прот", "прод"},
};

std::vector<Rule> default_rules();

}  // namespace sorrelvox
