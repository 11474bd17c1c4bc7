#pragma once

#include <string_view>

namespace sorrelvox::log {

// Loggers that bridge third-party libraries' own diagnostics into the log
// (libcurl's debug callback, SQLite's error log, PortAudio's debug print,
// wxWidgets' log, the UI Automation client). configure_logging limits them to
// WARNING and above: their chatter can quote request headers and window text.
inline constexpr std::string_view LIBRARY_LOGGERS[] = {
    "curl", "sqlite", "portaudio", "sndfile", "wx", "uia", "atspi",
};

// Whether the network client may switch on its wire-level debug output
// (CURLOPT_VERBOSE): it prints request headers, API key included.
// configure_logging switches it off and warns when it had been on.
bool wire_debug() noexcept;
void set_wire_debug(bool on) noexcept;

}  // namespace sorrelvox::log
