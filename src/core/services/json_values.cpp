/*
 * Reads values out of JSON messages of unknown shape. Each function tests the type before it
 * reads, because the library throws on a mismatch and these functions are noexcept.
 */
#include "core/services/json_values.h"

#include <limits>

namespace sorrelvox::services {

std::optional<std::int64_t> integer_value(const Json& value) noexcept {
  // Must come before the test for integers, which also holds for unsigned values: read as signed,
  // 9223372036854775808 would turn negative, while here it becomes 9223372036854775807.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return u > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

bool truth(const Json& value) noexcept {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      // Only the length counts, so the texts "false" and "0" are true.
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    default:
      return true;
  }
}

// The pointer leads into object and holds only while that object lives unchanged.
const Json* member(const Json& object, const char* key) noexcept {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Accepts nullptr so that the result of member can be passed straight in.
const std::string* text_value(const Json* value) noexcept {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<std::int64_t> request_id(const Json& message) noexcept {
  const Json* id = member(message, "id");
  return id == nullptr ? std::nullopt : integer_value(*id);
}

}  // namespace sorrelvox::services
