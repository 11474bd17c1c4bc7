/*
 * Dispatches one interface message by its type; the first matching branch decides. Control
 * messages post an event or update the tray menu and give no reply, while service verbs return
 * whatever the services answer.
 */
#include "core/services/message_router.h"

#include "core/ipc/messages.h"
#include "core/services/service_verbs.h"

namespace sorrelvox::services {

std::optional<Json> UiMessageRouter::handle(const Json& message) {
  const std::string_view type = ipc::message_type(message);
  if (type == "toggle_dictation") {
    const Json* given = member(message, "enabled");
    // Without a dictation_enabled callback the current value counts as off, so a bare toggle
    // switches on.
    const bool enabled = given != nullptr && !given->is_null()
                             ? truth(*given)
                             : !(c_.dictation_enabled && c_.dictation_enabled());
    if (c_.post) c_.post(ev::SetDictationEnabled{enabled});
    return std::nullopt;
  }
  if (type == "shutdown") {
    if (c_.post) c_.post(ev::Exit{});
    return std::nullopt;
  }
  if (type == "menu_model") {
    if (c_.bridge != nullptr) {
      const Json* items = member(message, "items");
      c_.bridge->set_model(items != nullptr ? *items : Json());
    }
    return std::nullopt;
  }
  // With no services set, a service verb falls through and is answered like an unknown type.
  if (is_service_verb(type) && c_.services) return c_.services(type, message);
  if (const auto id = ipc::request_id(message)) {
    return ipc::reply(*id, std::nullopt, "unimplemented");
  }
  return std::nullopt;
}

}  // namespace sorrelvox::services
