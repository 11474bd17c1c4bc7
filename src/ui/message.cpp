/*
 * Reads single fields from a channel message whose shape is not known. The getters look the key up
 * through member and check the JSON type before converting; a mismatch gives nullopt or, for
 * object_field, an empty object, so lookups can be nested without checks in between.
 */
#include "ui/message.h"

namespace sorrelvox::ui {

namespace {

// The pointer leads into the message and is good only while that lives unchanged.
const Message* member(const Message& message, std::string_view key) {
  if (!message.is_object()) return nullptr;
  const auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> text_field(const Message& message, std::string_view key) {
  const Message* value = member(message, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int64_t> integer_field(const Message& message, std::string_view key) {
  const Message* value = member(message, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto unsigned_value = value->get<std::uint64_t>();
    // 9223372036854775807 still passes; one more gives nullopt instead of a negative number.
    if (unsigned_value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(unsigned_value);
  }
  return value->get<std::int64_t>();
}

std::optional<bool> bool_field(const Message& message, std::string_view key) {
  const Message* value = member(message, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

Message object_field(const Message& message, std::string_view key) {
  const Message* value = member(message, key);
  if (value == nullptr || !value->is_object()) return Message::object();
  return *value;
}

bool is_error_reply(const Message& reply) {
  // Presence alone decides: even an "error" of null counts.
  return member(reply, "error") != nullptr;
}

}  // namespace sorrelvox::ui
