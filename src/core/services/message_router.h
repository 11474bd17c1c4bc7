#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/machine/events.h"
#include "core/services/json_values.h"
#include "core/services/tray_menu_bridge.h"

namespace sorrelvox::services {

// Hands every message of the interface to what serves it, on the pipe's
// read thread. The server has already refused types outside the
// interface's vocabulary. Nothing here blocks beyond the services' own
// read-only work; events are only posted.
class UiMessageRouter {
 public:
  // The service entry point: a reply to send back, or nullopt.
  using Services = std::function<std::optional<Json>(std::string_view kind, const Json& message)>;

  struct Collaborators {
    std::function<void(Event)> post;
    std::function<bool()> dictation_enabled;
    TrayMenuBridge* bridge = nullptr;
    // Null while the core runs no services.
    Services services;
  };

  explicit UiMessageRouter(Collaborators collaborators) : c_(std::move(collaborators)) {}

  // toggle_dictation: "enabled" by its truth, or the opposite of the current
  // value when absent or null; shutdown posts Exit; menu_model replaces the
  // tray menu (an unreadable item raises, the server answers internal_error);
  // service verbs go to the services; any other type is answered
  // "unimplemented" when it carries an id.
  std::optional<Json> handle(const Json& message);

 private:
  Collaborators c_;
};

}  // namespace sorrelvox::services
