#pragma once

// Balloons on Linux: freedesktop notifications (org.freedesktop.Notifications
// on the session bus), through GDBus. A new balloon replaces the previous
// one, as the Windows shell shows one at a time.
//
// Thread rule: any thread. Failure form: false when there is no session bus
// or no notification service; nothing throws.

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/tray_host.h"

namespace sorrelvox::platform::linux_shell {

class DesktopNotifications {
 public:
  DesktopNotifications() = default;
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  bool notify(const std::string& title, const std::string& text, BalloonLevel level);

 private:
  GDBusConnection* bus();

  std::mutex mutex_;
  GDBusConnection* bus_ = nullptr;
  bool bus_failed_ = false;
  std::uint32_t last_id_ = 0;
};

// Escapes the three characters a notification server may read as markup.
std::string notification_body(const std::string& text);

}  // namespace sorrelvox::platform::linux_shell
