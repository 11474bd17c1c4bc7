#pragma once

#include <string_view>

// The tray's log lines for files that include Xlib, whose macros (None,
// Status, Bool) collide with the logging header. Fixed texts only.
namespace sorrelvox::platform::linux_shell::shell_log {

void info(std::string_view message) noexcept;
void warning(std::string_view message) noexcept;

}  // namespace sorrelvox::platform::linux_shell::shell_log
