/*
 * Sends balloons to the desktop's notification service and keeps the id it returns, which the next
 * request names as the one to replace. The session bus is opened on the first balloon, not at
 * construction. notify holds mutex_ throughout, which guards the connection and the id, so a
 * second caller waits while the first is in its call, limited to two seconds.
 */
#include "platform/linux/desktop_notifications.h"

#include "log/log.h"

namespace sorrelvox::platform::linux_shell {

namespace {

constexpr int CALL_TIMEOUT_MS = 2000;

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.tray");
  return instance;
}

const char* icon_for(BalloonLevel level) {
  switch (level) {
    case BalloonLevel::FAILURE:
      return "dialog-error";
    case BalloonLevel::WARNING:
      return "dialog-warning";
    case BalloonLevel::INFO:
      return "dialog-information";
  }
  return "";
}

}  // namespace

// Makes one pass over the input, so the ampersand of an inserted entity is not escaped again: R&D
// grows from three characters to seven.
std::string notification_body(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

DesktopNotifications::~DesktopNotifications() {
  if (bus_ != nullptr) g_object_unref(bus_);
}

// Call with mutex_ held. A failure is remembered for the life of the object, so the warning is
// logged once and later balloons do not try again. The returned connection still belongs to bus_,
// and callers must not unref it.
GDBusConnection* DesktopNotifications::bus() {
  if (bus_ == nullptr && !bus_failed_) {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) {
      bus_failed_ = true;
      logger().warning("no session bus; balloons go to the log only");
      g_clear_error(&error);
    }
  }
  return bus_;
}

bool DesktopNotifications::notify(const std::string& title, const std::string& text,
                                  BalloonLevel level) {
  std::lock_guard lock(mutex_);
  GDBusConnection* connection = bus();
  if (connection == nullptr) return false;

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The cue has already sounded.
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("sorrelvox"));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  const std::string body = notification_body(text);
  // A last_id_ of 0 asks for a new notification, and the final -1 leaves the display time to the
  // server. Only the body is escaped, as the specification allows markup there and not in the
  // title. The call below takes over the floating args, so they need no unref.
  GVariant* args = g_variant_new("(susssasa{sv}i)", "Sorrelvox", last_id_, icon_for(level),
                                 title.c_str(), body.c_str(), &actions, &hints, -1);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
  if (reply == nullptr) {
    // last_id_ keeps its value here, so the next balloon still replaces the last one that was
    // accepted.
    g_clear_error(&error);
    return false;
  }
  g_variant_get(reply, "(u)", &last_id_);
  g_variant_unref(reply);
  return true;
}

}  // namespace sorrelvox::platform::linux_shell
