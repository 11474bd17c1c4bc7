/*
 * Derives the effective mode and on/off answer from the raw flags of AutostartState, and converts
 * modes to and from their wire names. as_wire sends the raw flags beside the derived values, so a
 * client can see why autostart is off and not just that it is.
 */
#include "core/autostart/autostart_state.h"

#include <nlohmann/json.hpp>

namespace sorrelvox {

std::string_view to_string(AutostartMode mode) {
  switch (mode) {
    case AutostartMode::OFF:
      return MODE_OFF;
    case AutostartMode::USER:
      return MODE_USER;
    case AutostartMode::ELEVATED:
      return MODE_ELEVATED;
  }
  // Reached only by a value outside the enumerators, for example one made by a cast.
  return MODE_OFF;
}

// The match is exact: "user" gives USER, while "User" or an empty string gives nullopt.
std::optional<AutostartMode> autostart_mode_from_string(std::string_view value) {
  if (value == MODE_OFF) return AutostartMode::OFF;
  if (value == MODE_USER) return AutostartMode::USER;
  if (value == MODE_ELEVATED) return AutostartMode::ELEVATED;
  return std::nullopt;
}

AutostartMode AutostartState::mode() const {
  if (task_registered) return AutostartMode::ELEVATED;
  if (registered) return AutostartMode::USER;
  return AutostartMode::OFF;
}

bool AutostartState::enabled() const {
  // The veto concerns the startup entry alone, so a registered task is judged by its own flag even
  // when disabled_by_windows is set.
  if (task_registered) return task_enabled;
  return registered && !disabled_by_windows;
}

nlohmann::json as_wire(const AutostartState& state) {
  return {
      {"available", state.available},
      {"enabled", state.enabled()},
      {"registered", state.registered},
      {"disabled_by_windows", state.disabled_by_windows},
      {"matches_current_exe", state.matches_current_exe},
      {"mode", std::string(to_string(state.mode()))},
      {"task_registered", state.task_registered},
      {"task_enabled", state.task_enabled},
      {"both_registered", state.both_registered()},
  };
}

}  // namespace sorrelvox
