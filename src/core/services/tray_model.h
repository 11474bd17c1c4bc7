#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/services/json_values.h"

namespace sorrelvox::services {

// The looks of the tray icon, in this order; the values also travel as
// `state` in state_changed.
enum class TrayState { IDLE, RECORDING, TRANSCRIBING, QUEUE, OFFLINE, STOPPED, ERROR };

std::string_view to_string(TrayState state) noexcept;

// Which look the machine's state gives, first matching rule wins: switched
// off is stopped; Failed is error; Initialized or Recording is recording;
// Finalizing or Delivering is transcribing; then presses waiting give queue,
// the offline flag offline, and otherwise idle. Pure.
TrayState tray_state_for(std::string_view phase_name, bool enabled, bool offline,
                         std::int64_t queue_len) noexcept;

// One entry of the tray's menu. Command 0 with an empty label is a separator.
struct TrayMenuItem {
  std::int64_t command = 0;
  std::string label;
  bool checked = false;
  bool enabled = true;
  bool is_default = false;

  bool is_separator() const noexcept { return command == 0 && label.empty(); }
  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

// The `command` of a wire item cannot be read as an integer: the whole
// menu message is refused.
class BadMenuItem : public std::invalid_argument {
 public:
  BadMenuItem() : std::invalid_argument("menu item command is not an integer") {}
};

// The items of a menu_model message: a value that is not a list gives none;
// elements that are not maps are skipped. `command` is an integer (default
// 0; a number is truncated toward zero, true and false count 1 and 0, a text
// holding a decimal integer, white space around it allowed, is parsed;
// anything else raises BadMenuItem); `label` is the value's text (default
// empty); `checked`, `enabled` and `default` are the values' truth (defaults
// false, true, false). Pure.
std::vector<TrayMenuItem> menu_items_from_wire(const Json& items);

}  // namespace sorrelvox::services
