#include "json/bounded_parse.h"

namespace sorrelvox {
namespace {

template <class Json>
std::optional<Json> parse_bounded(std::string_view text) {
  bool too_deep = false;
  // The parser itself keeps its nesting on the heap; the callback hears each
  // container open with the number of containers around it. Refusing one
  // there drops its contents as they are read, so nothing deep is built.
  const typename Json::parser_callback_t limit =
      [&too_deep](int depth, typename Json::parse_event_t event, Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= OUTSIDE_JSON_MAX_DEPTH) {
          too_deep = true;
          return false;
        }
        return true;
      };
  Json parsed = Json::parse(text.begin(), text.end(), limit, false);
  if (too_deep || parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace

std::optional<nlohmann::json> parse_outside_json(std::string_view text) {
  return parse_bounded<nlohmann::json>(text);
}

std::optional<nlohmann::ordered_json> parse_outside_ordered_json(std::string_view text) {
  return parse_bounded<nlohmann::ordered_json>(text);
}

}  // namespace sorrelvox
