/*
 * Passes the tray's messages on to the "sorrelvox.tray" logger, which is looked up at the first
 * message and then kept by reference.
 */
#include "platform/linux/shell_log.h"

#include "log/log.h"

namespace sorrelvox::platform::linux_shell::shell_log {

namespace {

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.tray");
  return instance;
}

}  // namespace

void info(std::string_view message) noexcept {
  logger().info(message);
}
void warning(std::string_view message) noexcept {
  logger().warning(message);
}

}  // namespace sorrelvox::platform::linux_shell::shell_log
