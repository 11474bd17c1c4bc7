#pragma once

// Whether the core starts when the user signs in, as read from the
// system: the per-user startup entry, the user's veto of it in the desktop's
// own startup settings, and the elevated logon task. Pure values.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace sorrelvox {

enum class AutostartMode { OFF, USER, ELEVATED };

inline constexpr std::string_view MODE_OFF = "off";
inline constexpr std::string_view MODE_USER = "user";
inline constexpr std::string_view MODE_ELEVATED = "elevated";

std::string_view to_string(AutostartMode mode);
std::optional<AutostartMode> autostart_mode_from_string(std::string_view value);

struct AutostartState {
  bool available = false;            // an executable is known to register
  bool registered = false;           // the startup entry exists with a command
  bool disabled_by_windows = false;  // the user's veto of the entry
  bool matches_current_exe = false;  // the registered command names this executable
  bool task_registered = false;
  bool task_enabled = false;

  // The task wins: it decides the rights the program starts with.
  AutostartMode mode() const;
  // Both mechanisms at once would start the program twice; any write repairs it.
  bool both_registered() const { return task_registered && registered; }
  // Whether the program starts at the next sign-in.
  bool enabled() const;

  bool operator==(const AutostartState&) const = default;
};

// The `result` of the autostart_get and autostart_set replies.
nlohmann::json as_wire(const AutostartState& state);

}  // namespace sorrelvox
