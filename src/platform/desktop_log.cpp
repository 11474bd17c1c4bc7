/*
 * Passes plain text on to the "sorrelvox.desktop" logger and to the log's thread naming.
 */
#include "platform/desktop_log.h"

#include "log/log.h"

namespace sorrelvox::platform::desktop_log {
namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.desktop");
}

}  // namespace

void warning(std::string_view message) noexcept {
  logger().warning("%s", message);
}
void exception(std::string_view message) noexcept {
  logger().exception("%s", message);
}
void name_this_thread(std::string_view name) noexcept {
  try {
    // An exception leaving a noexcept function would end the process; a thread without its name is
    // the smaller loss.
    log::set_thread_name(name);
  } catch (...) {
  }
}

}  // namespace sorrelvox::platform::desktop_log
