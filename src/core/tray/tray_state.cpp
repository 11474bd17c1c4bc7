/*
 * Maps the machine's condition to one tray look, and each look to its wire value and tooltip key.
 * One table holds both names, so to_string, tray_state_from_string and tray_tooltip_key cannot
 * drift apart. tray_tooltip_for passes the key on to the translation lookup.
 */
#include "core/tray/tray_state.h"

#include "i18n/translate.h"

namespace sorrelvox {

namespace {

struct StateNames {
  TrayState state;
  std::string_view value;
  std::string_view tooltip_key;
};

// The rows must stand in the order of the enumerators, because names_of uses the enum value as the
// index. A row out of place would give a state another state's names.
constexpr std::array<StateNames, 7> NAMES = {{
    {TrayState::IDLE, "idle", "tray.idle"},
    {TrayState::RECORDING, "recording", "tray.recording"},
    {TrayState::TRANSCRIBING, "transcribing", "tray.transcribing"},
    {TrayState::QUEUE, "queue", "tray.queue"},
    {TrayState::OFFLINE, "offline", "tray.offline"},
    {TrayState::STOPPED, "stopped", "tray.stopped"},
    {TrayState::ERROR, "error", "tray.error"},
}};

const StateNames& names_of(TrayState state) {
  return NAMES[static_cast<std::size_t>(state)];
}

}  // namespace

std::string_view to_string(TrayState state) {
  return names_of(state).value;
}

std::optional<TrayState> tray_state_from_string(std::string_view value) {
  // The match is exact and case-sensitive; an unknown value gives nullopt.
  for (const auto& entry : NAMES) {
    if (entry.value == value) return entry.state;
  }
  return std::nullopt;
}

TrayState tray_state_for(std::string_view phase_name, bool enabled, bool offline, int queue_len) {
  if (!enabled) return TrayState::STOPPED;
  if (phase_name == "Failed") return TrayState::ERROR;
  if (phase_name == "Initialized" || phase_name == "Recording") return TrayState::RECORDING;
  if (phase_name == "Finalizing" || phase_name == "Delivering") return TrayState::TRANSCRIBING;
  // Reached for phases not named above, so two queued presses while offline show QUEUE, not
  // OFFLINE.
  if (queue_len > 0) return TrayState::QUEUE;
  if (offline) return TrayState::OFFLINE;
  return TrayState::IDLE;
}

std::string_view tray_tooltip_key(TrayState state) {
  return names_of(state).tooltip_key;
}

std::string tray_tooltip_for(TrayState state, long long waiting) {
  return i18n::t(tray_tooltip_key(state), {{"waiting", waiting}});
}

}  // namespace sorrelvox
