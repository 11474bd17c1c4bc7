#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sorrelvox::services {

// Messages of the channel as the services read and build them: members keep
// the order they were set in.
using Json = nlohmann::ordered_json;

// An integer that fits 64 signed bits. Booleans and numbers with a fraction
// are no integers; an unsigned value above the signed range saturates, so a
// caller's clamp still sees "very large".
std::optional<std::int64_t> integer_value(const Json& value) noexcept;

// A JSON value's truth: false, null, 0, 0.0 and empty texts, lists and maps
// are false; everything else is true.
bool truth(const Json& value) noexcept;

// The member `key` of an object, or nullptr when absent (or not an object).
const Json* member(const Json& object, const char* key) noexcept;

// The text of a string value, or nullptr for anything else.
const std::string* text_value(const Json* value) noexcept;

// The request id: the message's "id" when it is an integer.
std::optional<std::int64_t> request_id(const Json& message) noexcept;

}  // namespace sorrelvox::services
