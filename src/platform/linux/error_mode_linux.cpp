/*
 * Sets the soft limit on core files to zero; the hard limit stays as it was.
 */
#include <sys/resource.h>

#include "platform/error_mode.h"

namespace sorrelvox::platform {

bool suppress_crash_dumps() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_CORE, &limit) != 0) return false;
  limit.rlim_cur = 0;
  return setrlimit(RLIMIT_CORE, &limit) == 0;
}

}  // namespace sorrelvox::platform
