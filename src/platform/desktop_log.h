#pragma once

#include <string_view>

// The log as the desktop backends use it. Xlib's macros (None, Status, Bool)
// and the Windows headers' (ERROR) collide with the logging header, so files
// that include them reach the log only through these plain functions.
namespace sorrelvox::platform::desktop_log {

// Messages are fixed texts: never window titles, clipboard contents or keys.
// Any thread; nothing here throws.
void warning(std::string_view message) noexcept;
// Call inside a catch block: logs the exception's type and location.
void exception(std::string_view message) noexcept;
void name_this_thread(std::string_view name) noexcept;

}  // namespace sorrelvox::platform::desktop_log
