/*
 * Derives the tray's look from the machine's state and turns the interface's menu message into
 * menu items. Each map in the message is read field by field, strictly for the command and
 * leniently for the label and flags. A bad command throws before the list is returned, so the
 * caller never receives a partial menu.
 */
#include "core/services/tray_model.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace sorrelvox::services {
namespace {

// A fixed ASCII set: unlike std::isspace it ignores the locale and is defined for negative char
// values.
bool space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::int64_t command_from(const Json& value) {
  // Handled first, so that a boolean gives 1 or 0 whatever integer_value makes of it.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (const auto number = integer_value(value)) return *number;
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // The bounds lie just inside the signed 64-bit range, about 9.22e18 either way, because
    // casting a double beyond it is undefined. A value of -2.9 has become -2 by now.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) throw BadMenuItem();
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    while (!text.empty() && space(text.front()))
      text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
      text.remove_suffix(1);
    // from_chars accepts a leading minus but no plus, so "+7" needs this step to read as 7.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be consumed: "12" gives 12, while "12a" stops early and an overflowing
    // number sets the error, and both reach the throw.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) return parsed;
  }
  throw BadMenuItem();
}

std::string label_from(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "None";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  // Numbers, lists and maps become compact JSON text. The replace handler substitutes invalid
  // UTF-8, where the default one would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string_view to_string(TrayState state) noexcept {
  switch (state) {
    case TrayState::IDLE:
      return "idle";
    case TrayState::RECORDING:
      return "recording";
    case TrayState::TRANSCRIBING:
      return "transcribing";
    case TrayState::QUEUE:
      return "queue";
    case TrayState::OFFLINE:
      return "offline";
    case TrayState::STOPPED:
      return "stopped";
    case TrayState::ERROR:
      return "error";
  }
  return "idle";
}

TrayState tray_state_for(std::string_view phase_name, bool enabled, bool offline,
                         std::int64_t queue_len) noexcept {
  if (!enabled) return TrayState::STOPPED;
  if (phase_name == "Failed") return TrayState::ERROR;
  if (phase_name == "Initialized" || phase_name == "Recording") return TrayState::RECORDING;
  if (phase_name == "Finalizing" || phase_name == "Delivering") return TrayState::TRANSCRIBING;
  // Waiting presses outrank the offline flag: queue_len 2 with offline set gives QUEUE, and 0
  // gives OFFLINE.
  if (queue_len > 0) return TrayState::QUEUE;
  if (offline) return TrayState::OFFLINE;
  return TrayState::IDLE;
}

std::vector<TrayMenuItem> menu_items_from_wire(const Json& items) {
  std::vector<TrayMenuItem> out;
  if (!items.is_array()) return out;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    TrayMenuItem entry;
    // A missing field keeps the default of TrayMenuItem, so an empty map becomes a separator.
    if (const Json* v = member(item, "command")) entry.command = command_from(*v);
    if (const Json* v = member(item, "label")) entry.label = label_from(*v);
    if (const Json* v = member(item, "checked")) entry.checked = truth(*v);
    if (const Json* v = member(item, "enabled")) entry.enabled = truth(*v);
    if (const Json* v = member(item, "default")) entry.is_default = truth(*v);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace sorrelvox::services
