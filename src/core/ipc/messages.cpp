/*
 * Classifies received messages and builds outgoing ones. The readers take a message of unknown
 * shape and answer with an empty value or a verdict where a field is missing or of the wrong type;
 * the two judges build on message_type for the handshake. The builders start from typed, which
 * sets the type first, and add their fields in the order they should travel.
 */
#include "core/ipc/messages.h"

#include <algorithm>
#include <limits>
#include <string>

namespace sorrelvox::ipc {
namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view type) {
  return std::find(set.begin(), set.end(), type) != set.end();
}

// The type test matters because the library compares numbers across kinds: 1.0 equals 1, but is no
// integer and is refused here.
bool is_protocol(const Message& value, int protocol) {
  return value.is_number_integer() && value == protocol;
}

Message typed(std::string_view type) {
  Message message = Message::object();
  message["type"] = type;
  return message;
}

}  // namespace

bool is_ui_to_core(std::string_view type) noexcept {
  return contains(UI_TO_CORE, type);
}
bool is_core_to_ui(std::string_view type) noexcept {
  return contains(CORE_TO_UI, type);
}

// The view points into the message's own string, so it is valid only while the message lives
// unchanged.
std::string_view message_type(const Message& message) noexcept {
  if (!message.is_object()) return {};
  const auto it = message.find("type");
  if (it == message.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// The unsigned case comes first because is_number_integer is also true for unsigned values.
// 9223372036854775808 is one above the signed maximum and gives nullopt instead of turning
// negative; -5 passes, 3.0 does not.
std::optional<std::int64_t> request_id(const Message& message) noexcept {
  if (!message.is_object()) return std::nullopt;
  const auto it = message.find("id");
  if (it == message.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// The role is judged before the protocol: a "ui" hello with protocol 2, or with none, is a
// mismatch, while another role is not_hello whatever its protocol.
HelloVerdict judge_hello(const Message& first) noexcept {
  if (message_type(first) != "hello") return HelloVerdict::not_hello;
  const auto role = first.find("role");
  if (role == first.end() || !role->is_string() || *role != "ui") return HelloVerdict::not_hello;
  const auto protocol = first.find("protocol");
  if (protocol == first.end() || !is_protocol(*protocol, PROTOCOL_VERSION)) {
    return HelloVerdict::mismatch;
  }
  return HelloVerdict::accept;
}

// hello_ack is accepted by its type alone; the server sends it only after judge_hello has accepted
// the protocol.
AckVerdict judge_hello_ack(const Message& first) noexcept {
  const std::string_view type = message_type(first);
  if (type == "hello_ack") return AckVerdict::accept;
  if (type == "error") {
    const auto code = first.find("code");
    if (code != first.end() && code->is_string() && *code == "protocol_mismatch") {
      return AckVerdict::mismatch;
    }
  }
  return AckVerdict::unexpected_type;
}

Message hello(std::string_view role, std::string_view app_version) {
  Message message = typed("hello");
  message["protocol"] = PROTOCOL_VERSION;
  message["role"] = role;
  message["app_version"] = app_version;
  return message;
}

Message hello_ack(std::string_view core_version) {
  Message message = typed("hello_ack");
  message["protocol"] = PROTOCOL_VERSION;
  message["core_version"] = core_version;
  return message;
}

// judge_hello_ack looks for exactly this type and code, so both ends must change together.
Message protocol_mismatch() {
  Message message = typed("error");
  message["code"] = "protocol_mismatch";
  return message;
}

Message reply(std::int64_t request_id, std::optional<Message> result,
              std::optional<std::string_view> error) {
  Message message = typed("reply");
  message["id"] = request_id;
  // An error wins: a result passed along with it is dropped.
  if (error.has_value()) {
    message["error"] = *error;
  } else {
    message["result"] = result.has_value() ? std::move(*result) : Message::object();
  }
  return message;
}

Message state_changed(std::string_view state, std::int64_t queue_len) {
  Message message = typed("state_changed");
  message["state"] = state;
  message["queue_len"] = queue_len;
  return message;
}

Message toggle_dictation(bool enabled) {
  Message message = typed("toggle_dictation");
  message["enabled"] = enabled;
  return message;
}

Message shutdown() {
  return typed("shutdown");
}

Message menu_command(std::int64_t command) {
  Message message = typed("menu_command");
  message["command"] = command;
  return message;
}

Message open_window(std::string_view window) {
  Message message = typed("open_window");
  message["window"] = window;
  return message;
}

Message history_changed() {
  return typed("history_changed");
}

// The items are taken as given; nothing here checks that they form an array.
Message menu_model(const Message& items) {
  Message message = typed("menu_model");
  message["items"] = items;
  return message;
}

}  // namespace sorrelvox::ipc
