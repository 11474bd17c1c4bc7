/*
 * Reads the fields of request messages into typed values and holds no state. Search fields are
 * read leniently, with clamping and fallbacks, while row ids, cues, keys and rules give nullopt so
 * that the caller can refuse the request. rule_json writes a rule under the same four member names
 * that rules_arg reads.
 */
#include "core/services/request_args.h"

#include <algorithm>

#include "unicode/utf8.h"

namespace sorrelvox::services {
namespace {

// Only a missing or non-integer value takes the fallback; an integer out of range goes to the
// nearest bound. For limit, 0 becomes 1, 900 becomes 200 and an absent field becomes 50.
std::int64_t clamp_or(const Json* value, std::int64_t low, std::int64_t high,
                      std::int64_t fallback) {
  if (value == nullptr) return fallback;
  const auto number = integer_value(*value);
  return number ? std::clamp(*number, low, high) : fallback;
}

bool printable_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) {
    // Makes the comparison independent of whether char is signed. Bytes of multi-byte UTF-8
    // characters are 0x80 or more and fail the upper bound.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7e;
  });
}

std::optional<Rule> rule_from(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const std::string* type_text = text_value(member(item, "type"));
  const std::string* pat = text_value(member(item, "pat"));
  const std::string* repl = text_value(member(item, "repl"));
  if (type_text == nullptr || pat == nullptr || repl == nullptr) return std::nullopt;
  const auto type = rule_type_from_string(*type_text);
  if (!type) return std::nullopt;
  // A view into the message's own string, so the returned rule takes a copy. Only pat is trimmed;
  // repl keeps its white space and may be empty.
  const std::string_view trimmed = unicode::trim(*pat);
  if (trimmed.empty()) return std::nullopt;
  bool enabled = true;
  if (const Json* flag = member(item, "enabled")) {
    // A present flag must be a real boolean: 1 refuses the rule instead of counting as true.
    if (!flag->is_boolean()) return std::nullopt;
    enabled = flag->get<bool>();
  }
  return Rule{*type, std::string(trimmed), *repl, enabled};
}

}  // namespace

SearchArgs search_args(const Json& message) {
  SearchArgs args;
  if (const std::string* query = text_value(member(message, "query"))) {
    args.query = std::string(unicode::trim(*query));
  }
  args.limit = clamp_or(member(message, "limit"), 1, SEARCH_CAP, SEARCH_DEFAULT_LIMIT);
  args.offset = clamp_or(member(message, "offset"), 0, SEARCH_MAX_OFFSET, 0);
  return args;
}

std::optional<std::int64_t> row_id_arg(const Json& message) {
  const Json* value = member(message, "row_id");
  // The JSON library keeps booleans apart from integers, so true fails here and is not read as 1.
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // An id beyond the signed range names no row; it is still a well-formed id.
  return integer_value(*value);
}

std::optional<Cue> cue_kind_arg(const Json& message) {
  const std::string* kind = text_value(member(message, "kind"));
  if (kind == nullptr) return std::nullopt;
  if (*kind == "start") return Cue::START;
  if (*kind == "stop") return Cue::STOP;
  if (*kind == "clipboard") return Cue::CLIPBOARD;
  return std::nullopt;
}

std::optional<std::string> key_arg(const Json& message) {
  const std::string* key = text_value(member(message, "key"));
  if (key == nullptr) return std::nullopt;
  const std::string_view stripped = unicode::trim(*key);
  // Tested after trimming, so white space around the key is dropped, while a line break inside it
  // refuses the key. A space inside passes, since 0x20 is in range.
  if (stripped.empty() || !printable_ascii(stripped)) return std::nullopt;
  return std::string(stripped);
}

std::optional<std::vector<Rule>> rules_arg(const Json& message) {
  const Json* list = member(message, "rules");
  // The size is checked before anything is reserved: 500 rules pass, 501 do not. An empty list is
  // valid and gives an empty vector, not nullopt.
  if (list == nullptr || !list->is_array() || list->size() > RULE_CAP) return std::nullopt;
  std::vector<Rule> rules;
  rules.reserve(list->size());
  for (const Json& item : *list) {
    auto rule = rule_from(item);
    if (!rule) return std::nullopt;
    rules.push_back(std::move(*rule));
  }
  return rules;
}

Json rule_json(const Rule& rule) {
  Json out = Json::object();
  out["type"] = std::string(to_string(rule.type));
  out["pat"] = rule.pat;
  out["repl"] = rule.repl;
  out["enabled"] = rule.enabled;
  return out;
}

}  // namespace sorrelvox::services
