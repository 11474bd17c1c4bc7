#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace sorrelvox {

// Every document the program reads from outside (config.json, a speech
// service's response, a peer's message) nests far less than this. Deeper
// text is refused before any recursive walk (conversion, dump, destruction
// of a copy) could exhaust the stack on it.
inline constexpr int OUTSIDE_JSON_MAX_DEPTH = 64;

// Parses outside text. nullopt when the text is not JSON or when any array
// or object sits deeper than OUTSIDE_JSON_MAX_DEPTH containers (the root is
// at depth 1). Never throws for bad input; pure, callable from any thread.
std::optional<nlohmann::json> parse_outside_json(std::string_view text);

// The same, keeping the members of each object in their written order.
std::optional<nlohmann::ordered_json> parse_outside_ordered_json(std::string_view text);

}  // namespace sorrelvox
