#pragma once

#include <string_view>

namespace sorrelvox::platform {

// Names the calling thread for debuggers and process viewers, best effort.
// Systems with a short limit get the longest whole-character prefix that fits.
// Names only the calling thread; a name the system refuses is dropped
// silently.
void set_os_thread_name(std::string_view name) noexcept;

}  // namespace sorrelvox::platform
