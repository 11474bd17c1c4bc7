#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ipc/frame.h"
#include "version.h"

namespace sorrelvox::ipc {

// Version of this channel's vocabulary, exchanged in the handshake.
inline constexpr int PROTOCOL_VERSION = 1;

// Every message type the interface may send.
inline constexpr std::array<std::string_view, 22> UI_TO_CORE = {"hello",
                                                                "toggle_dictation",
                                                                "shutdown",
                                                                "menu_model",
                                                                "history_search",
                                                                "history_insert",
                                                                "history_export",
                                                                "history_clear",
                                                                "get_config",
                                                                "set_config",
                                                                "set_bindings",
                                                                "dictionary_get",
                                                                "dictionary_set",
                                                                "mic_probe",
                                                                "set_key",
                                                                "test_key",
                                                                "audio_devices",
                                                                "cue_test",
                                                                "autostart_get",
                                                                "autostart_set",
                                                                "capture_hotkey_start",
                                                                "capture_hotkey_stop"};

// Every message type the core may send. "usage_updated" and
// "transcription_ready" are reserved names: never sent.
inline constexpr std::array<std::string_view, 12> CORE_TO_UI = {
    "hello_ack",           "error",           "reply",
    "state_changed",       "menu_command",    "open_window",
    "history_changed",     "history_cleared", "hotkey_captured",
    "device_list_changed", "usage_updated",   "transcription_ready"};

bool is_ui_to_core(std::string_view type) noexcept;
bool is_core_to_ui(std::string_view type) noexcept;

// The message's `type`, "" when it has none or it is not text.
std::string_view message_type(const Message& message) noexcept;
// The message's `id` when it is an integer that fits 64 signed bits; a
// request without one is never answered.
std::optional<std::int64_t> request_id(const Message& message) noexcept;

// How the core reads the first message of a connection.
enum class HelloVerdict {
  accept,     // a "ui" hello of this protocol: answer hello_ack
  mismatch,   // a "ui" hello of another protocol: answer protocol_mismatch
  not_hello,  // anything else: drop the connection without a word
};
HelloVerdict judge_hello(const Message& first) noexcept;

// How the interface reads the first message the core sends.
enum class AckVerdict {
  accept,          // hello_ack
  mismatch,        // the core's protocol_mismatch error
  unexpected_type  // anything else
};
AckVerdict judge_hello_ack(const Message& first) noexcept;

// Builders. Each returns a new message with its keys in the order shown.

// {"type":"hello","protocol":1,"role":…,"app_version":…}
Message hello(std::string_view role = "ui", std::string_view app_version = VERSION);
// {"type":"hello_ack","protocol":1,"core_version":…}
Message hello_ack(std::string_view core_version = VERSION);
// {"type":"error","code":"protocol_mismatch"}
Message protocol_mismatch();
// {"type":"reply","id":…} and then `error` alone when an error code is
// given, otherwise `result` (the given one, or an empty object).
Message reply(std::int64_t request_id, std::optional<Message> result = std::nullopt,
              std::optional<std::string_view> error = std::nullopt);
// {"type":"state_changed","state":…,"queue_len":…}
Message state_changed(std::string_view state, std::int64_t queue_len = 0);
// {"type":"toggle_dictation","enabled":…}
Message toggle_dictation(bool enabled);
// {"type":"shutdown"}
Message shutdown();
// {"type":"menu_command","command":…}
Message menu_command(std::int64_t command);
// {"type":"open_window","window":…}
Message open_window(std::string_view window = "settings");
// {"type":"history_changed"}
Message history_changed();
// {"type":"menu_model","items":[…]}, the items copied.
Message menu_model(const Message& items);

}  // namespace sorrelvox::ipc
