/*
 * Gives the local offset from UTC in seconds at the given moment, such as 3600 for UTC+1, or 0
 * when the conversion fails.
 */
#include <time.h>

#include "platform/local_time.h"

namespace sorrelvox::platform {

std::int64_t utc_offset_s(std::int64_t unix_s) noexcept {
  const time_t when = static_cast<time_t>(unix_s);
  tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace sorrelvox::platform
