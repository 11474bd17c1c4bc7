#pragma once

#include <functional>

#include "core/machine/events.h"

namespace sorrelvox::services {

// What the toggle binding and the master switch do: only enqueue. Both run
// on the driver thread as hotkey-action jobs.
class HotkeyActionWiring {
 public:
  explicit HotkeyActionWiring(std::function<void(Event)> post) : post_(std::move(post)) {}

  // The toggle binding: start a recording, or finish the toggle recording
  // that runs. No target: the driver captures one.
  void toggle_dictation() const { post_(ev::PressToggle{}); }
  // The master switch, a different thing from the toggle binding.
  void set_dictation_enabled(bool enabled) const { post_(ev::SetDictationEnabled{enabled}); }

 private:
  std::function<void(Event)> post_;
};

}  // namespace sorrelvox::services
