#include "core/services/tray_menu_bridge.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/ipc/messages.h"

namespace sorrelvox::services {

TrayMenuBridge::TrayMenuBridge(Collaborators collaborators) : c_(std::move(collaborators)) {}

void TrayMenuBridge::set_model(const Json& items) {
  const bool has_map = items.is_array() && std::any_of(items.begin(), items.end(),
                                                       [](const Json& i) { return i.is_object(); });
  Model next;
  // Read before the swap: an unreadable command leaves the previous model.
  if (has_map) {
    auto read = menu_items_from_wire(nlohmann::json(items));
    if (!read) throw BadMenuItem();
    next = std::make_shared<const std::vector<TrayMenuItem>>(std::move(*read));
  }
  const std::lock_guard guard(mutex_);
  model_ = std::move(next);
}

void TrayMenuBridge::clear() {
  const std::lock_guard guard(mutex_);
  model_.reset();
}

TrayMenuBridge::Model TrayMenuBridge::model() const {
  const std::lock_guard guard(mutex_);
  return model_;
}

std::vector<TrayMenuItem> TrayMenuBridge::fallback_menu() const {
  const bool enabled = c_.dictation_enabled && c_.dictation_enabled();
  return {TrayMenuItem{CMD_FALLBACK_TOGGLE, "Диктовка включена", enabled, true, false},
          TrayMenuItem{}, TrayMenuItem{CMD_FALLBACK_EXIT, "Выход", false, true, false}};
}

std::vector<TrayMenuItem> TrayMenuBridge::provide() {
  if (c_.ensure_ui) c_.ensure_ui();
  const Model taken = model();
  served_from_interface_ = taken != nullptr;
  return taken ? *taken : fallback_menu();
}

void TrayMenuBridge::route_click(int command) {
  // Routed by the menu that was shown: the model may have changed while the
  // menu was open, and the two numbering spaces have nothing in common.
  if (served_from_interface_) {
    if (c_.send) c_.send(ipc::menu_command(command));
    return;
  }
  if (!c_.post) return;
  if (command == CMD_FALLBACK_TOGGLE) {
    const bool enabled = c_.dictation_enabled && c_.dictation_enabled();
    c_.post(ev::SetDictationEnabled{!enabled});
  } else if (command == CMD_FALLBACK_EXIT) {
    c_.post(ev::Exit{});
  }
}

}  // namespace sorrelvox::services
