#pragma once

// The interface's view of one message on the channel: a JSON object typed by
// its "type" field, with keys kept in the order they were set.

#include <cstdint>
#include "core/ipc/frame.h"
#include <optional>
#include <string>
#include <string_view>

namespace sorrelvox::ui {

using Message = ipc::Message;

// The text under `key`, nullopt when it is absent or not text.
std::optional<std::string> text_field(const Message& message, std::string_view key);
// The integer under `key`, nullopt when it is absent or not a whole number.
std::optional<std::int64_t> integer_field(const Message& message, std::string_view key);
// The boolean under `key`, nullopt when it is absent or not a boolean.
std::optional<bool> bool_field(const Message& message, std::string_view key);
// The map under `key`; an empty object when it is absent or not a map.
Message object_field(const Message& message, std::string_view key);
// Whether a reply frame carries an error code rather than a result.
bool is_error_reply(const Message& reply);

}  // namespace sorrelvox::ui
