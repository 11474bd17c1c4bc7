/*
 * Builds the two forms of one push as JSON objects; both carry the same type and action, and an
 * empty "binding" marks the form in which nothing was captured.
 */
#include "core/hotkeys/capture_messages.h"

namespace sorrelvox {

ipc::Message hotkey_captured(std::string_view action, const Binding& binding,
                             const std::vector<std::string>& bindings) {
  ipc::Message message;
  message["type"] = "hotkey_captured";
  message["action"] = action;
  message["binding"] = binding.text();
  message["display"] = binding.display();
  message["bindings"] = bindings;
  // One key still travels as a list: code 87 is sent as [87].
  message["codes"] = ipc::Message::array({binding.code()});
  return message;
}

ipc::Message hotkey_captured_empty(std::string_view action, std::optional<std::string_view> error) {
  ipc::Message message;
  message["type"] = "hotkey_captured";
  message["action"] = action;
  message["binding"] = "";
  message["display"] = "";
  message["codes"] = ipc::Message::array();
  // Without a reason the key is absent, not null.
  if (error) message["error"] = *error;
  return message;
}

}  // namespace sorrelvox
