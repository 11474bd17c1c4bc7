/*
 * Passes shell log lines on to the logging library, looking the logger up by name on every call.
 */
#include "platform/shell_log.h"

#include "log/log.h"

namespace sorrelvox::platform::shell_log {

void info(std::string_view logger, std::string_view message) noexcept {
  log::get_logger(logger).info(message);
}

void warning(std::string_view logger, std::string_view message) noexcept {
  log::get_logger(logger).warning(message);
}

void error_code(std::string_view logger, std::string_view format, long code) noexcept {
  log::get_logger(logger).error(format, code);
}

void exception_code(std::string_view logger, std::string_view format, unsigned long code) noexcept {
  log::get_logger(logger).exception(format, code);
}

void name_thread(std::string_view name) noexcept {
  // Naming is best effort: an exception leaving this noexcept function would end the process, so
  // whatever the logger throws is dropped here.
  try {
    log::set_thread_name(name);
  } catch (...) {
  }
}

}  // namespace sorrelvox::platform::shell_log
