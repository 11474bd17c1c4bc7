#pragma once

#include <string_view>

// Log lines of the shell backends (tray, hidden window, system events) for
// files that include Xlib or the Windows headers, whose macros (None,
// Status, ERROR) collide with the logging header. Fixed texts, or one
// number; never window titles or user text.
namespace sorrelvox::platform::shell_log {

// `logger`: "sorrelvox.tray" or "sorrelvox.system".
void info(std::string_view logger, std::string_view message) noexcept;
void warning(std::string_view logger, std::string_view message) noexcept;
// `format` holds one %d (or %X) for `code`.
void error_code(std::string_view logger, std::string_view format, long code) noexcept;
// Inside a catch block: the exception's type and place, with `format`'s
// one %X filled by `code`.
void exception_code(std::string_view logger, std::string_view format, unsigned long code) noexcept;

// Names the calling thread for the log and the crash guards.
void name_thread(std::string_view name) noexcept;

}  // namespace sorrelvox::platform::shell_log
