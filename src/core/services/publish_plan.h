#pragma once

#include <cstdint>
#include <string_view>

#include "core/services/json_values.h"
#include "core/tray/tray_state.h"

namespace sorrelvox::services {

// What one publication of the machine's state must do. Immutable.
struct PublishPlan {
  TrayState tray_state = TrayState::IDLE;
  std::int64_t queue_len = 0;
  // Offline only: the tooltip then says how many dictations wait for the
  // network, so only then is the store asked.
  bool count_waiting = false;
  // While a dictation runs the interface (and its pill) must be running.
  bool raise_ui = false;

  // The state_changed message: display state only, never a transcript.
  Json frame() const;
  friend bool operator==(const PublishPlan&, const PublishPlan&) = default;
};

// The plan for a state (driver thread). Pure.
PublishPlan plan_publish(std::string_view phase_name, bool enabled, bool offline,
                         std::int64_t queue_len) noexcept;

// The state_changed message a freshly connected interface is greeted with,
// built from the current state alone (it never asks the store). Pure.
Json connect_greeting(std::string_view phase_name, bool enabled, bool offline,
                      std::int64_t queue_len);

}  // namespace sorrelvox::services
