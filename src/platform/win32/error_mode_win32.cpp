/*
 * Turns off the system's critical-error and crash dialogs for this process.
 */
#include <windows.h>

#include "platform/error_mode.h"

namespace sorrelvox::platform {

bool suppress_crash_dumps() noexcept {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  return true;
}

}  // namespace sorrelvox::platform
