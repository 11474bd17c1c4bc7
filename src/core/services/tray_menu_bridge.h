#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/machine/events.h"
#include "core/services/json_values.h"
#include "core/tray/tray_menu.h"

namespace sorrelvox::services {

// Command numbers of the core's own fallback menu.
inline constexpr int CMD_FALLBACK_TOGGLE = 102;
inline constexpr int CMD_FALLBACK_EXIT = 109;

// An item of the interface's menu whose command cannot be read as an
// integer: the whole menu message is refused.
class BadMenuItem : public std::invalid_argument {
 public:
  BadMenuItem() : std::invalid_argument("menu item command is not an integer") {}
};

// Which menu the tray shows and where a click on it goes. The interface
// supplies its own menu once it runs; until then, and after it is gone, the
// core's two-item fallback is shown.
//
// Threads: set_model and clear run on the pipe's read thread; provide and
// route_click on the hidden window's thread. The model is swapped whole
// under a short lock and never changed in place; the flag of what was shown
// last belongs to the window thread alone.
class TrayMenuBridge {
 public:
  struct Collaborators {
    // Launches the interface if it does not run; must not block for long.
    std::function<void()> ensure_ui;
    // The machine's `enabled`, read from the published state.
    std::function<bool()> dictation_enabled;
    std::function<void(Event)> post;
    // The pipe server's non-blocking send.
    std::function<bool(const Json&)> send;
  };

  explicit TrayMenuBridge(Collaborators collaborators);

  // The interface's menu. A value that is not a list, or a list without a
  // map, sets no model (the fallback shows). An item whose command is not an
  // integer raises BadMenuItem and the previous model stays.
  void set_model(const Json& items);
  // The interface is gone: the fallback shows again.
  void clear();
  // The menu to show now; opening the menu also raises the interface.
  std::vector<TrayMenuItem> provide();
  // The user chose `command` in the menu provide() gave last.
  void route_click(int command);

  // The fallback menu for the current `enabled`.
  std::vector<TrayMenuItem> fallback_menu() const;

 private:
  using Model = std::shared_ptr<const std::vector<TrayMenuItem>>;
  Model model() const;

  Collaborators c_;
  mutable std::mutex mutex_;
  Model model_;
  bool served_from_interface_ = false;
};

}  // namespace sorrelvox::services
