#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/own_input.h"

namespace sorrelvox::platform::x11 {

class Connection;

// Synthetic keys through the XTest extension. Virtual-key codes become the
// keysyms they stand for and then whatever keycode carries that keysym, so a
// chord means the same under any layout. X input carries no sender tag, so
// every event is noted in the own-input ledger right before it is sent; the
// input layer recognises the program's own keys by claiming those notes.
class X11SyntheticInput final : public SyntheticInput {
 public:
  // Throws std::runtime_error when the display cannot be opened or lacks
  // the XTest extension.
  explicit X11SyntheticInput(const std::string& display_name = {},
                             OwnInputLedger& ledger = own_input_ledger(),
                             const Clock& clock = system_clock());
  ~X11SyntheticInput() override;

  // Throws std::invalid_argument for a key this desktop has no keycode for;
  // nothing of the batch is sent then.
  void send_keys(std::span<const KeyEvent> events) override;
  bool modifiers_down() override;

 private:
  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
  OwnInputLedger& ledger_;
  const Clock& clock_;
  std::vector<unsigned char> modifier_keycodes_;
};

}  // namespace sorrelvox::platform::x11
