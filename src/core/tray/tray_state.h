#pragma once

// The tray icon's seven looks and how the machine's state picks one. Pure.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sorrelvox {

enum class TrayState { IDLE, RECORDING, TRANSCRIBING, QUEUE, OFFLINE, STOPPED, ERROR };

inline constexpr std::array<TrayState, 7> TRAY_STATES = {
    TrayState::IDLE,    TrayState::RECORDING, TrayState::TRANSCRIBING, TrayState::QUEUE,
    TrayState::OFFLINE, TrayState::STOPPED,   TrayState::ERROR};

// "idle", "recording", ... : the value that also travels as `state` in
// `state_changed`.
std::string_view to_string(TrayState state);
std::optional<TrayState> tray_state_from_string(std::string_view value);

// The look for a machine phase ("Idle", "Recording", ...), the dictation
// switch, the network flag and the number of queued presses. First match
// wins: switched off, failed, recording, transcribing, queue, offline, idle.
TrayState tray_state_for(std::string_view phase_name, bool enabled, bool offline, int queue_len);

// The tooltip key of a state ("tray.idle", ...).
std::string_view tray_tooltip_key(TrayState state);

// The tooltip in the current interface language; `waiting` (dictations
// waiting for the network) fills the offline text's {waiting}.
std::string tray_tooltip_for(TrayState state, long long waiting = 0);

}  // namespace sorrelvox
