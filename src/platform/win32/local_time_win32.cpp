/*
 * Finds the local offset by reading local clock fields as UTC: 14:00 local at 12:00 UTC gives
 * 7200; failures give 0.
 */
#include <time.h>

#include "platform/local_time.h"

namespace sorrelvox::platform {

std::int64_t utc_offset_s(std::int64_t unix_s) noexcept {
  const __time64_t when = static_cast<__time64_t>(unix_s);
  tm local{};
  if (_localtime64_s(&local, &when) != 0) return 0;
  const __time64_t as_if_utc = _mkgmtime64(&local);
  if (as_if_utc == -1) return 0;
  return static_cast<std::int64_t>(as_if_utc - when);
}

}  // namespace sorrelvox::platform
