#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/machine/codes.h"
#include "core/services/json_values.h"
#include "core/text/rule.h"

namespace sorrelvox::services {

// Limits of the history verbs.
inline constexpr std::int64_t SEARCH_CAP = 200;
inline constexpr std::int64_t SEARCH_DEFAULT_LIMIT = 50;
inline constexpr std::int64_t SEARCH_MAX_OFFSET = 10000000;
// Limit of the dictionary verbs.
inline constexpr std::size_t RULE_CAP = 500;

// What a search asks for, after the request's fields were read leniently:
// the query without surrounding white space ("" for anything but a text),
// the limit clamped to 1..SEARCH_CAP (SEARCH_DEFAULT_LIMIT for anything but
// an integer), the offset clamped to 0..SEARCH_MAX_OFFSET (0 otherwise).
struct SearchArgs {
  std::string query;
  std::int64_t limit = SEARCH_DEFAULT_LIMIT;
  std::int64_t offset = 0;
  friend bool operator==(const SearchArgs&, const SearchArgs&) = default;
};
SearchArgs search_args(const Json& message);

// `row_id` when it is an integer (not a boolean).
std::optional<std::int64_t> row_id_arg(const Json& message);

// The cue `kind` names: "start", "stop" or "clipboard".
std::optional<Cue> cue_kind_arg(const Json& message);

// The API key of a set_key request: a text, stripped of surrounding white
// space, non-empty and of printable ASCII only (U+0020..U+007E); nullopt
// otherwise. The value is never logged by anyone.
std::optional<std::string> key_arg(const Json& message);

// The rules of a dictionary_set request: a list of at most RULE_CAP maps,
// each with `type` "normalize" or "replace", `pat` a non-blank text (stored
// trimmed), `repl` a text, `enabled` a boolean (true when absent); other
// members are ignored. Any violation refuses the whole list.
std::optional<std::vector<Rule>> rules_arg(const Json& message);

// The wire form of a rule, as dictionary_get answers it.
Json rule_json(const Rule& rule);

}  // namespace sorrelvox::services
