#include <pthread.h>

#include <string>

#include "platform/thread_name.h"
#include "unicode/utf8.h"

namespace sorrelvox::platform {

// The kernel keeps 15 bytes of a thread's name.
constexpr std::size_t OS_THREAD_NAME_BYTES = 15;

void set_os_thread_name(std::string_view name) noexcept {
  char buffer[OS_THREAD_NAME_BYTES + 1] = {};
  const std::string_view prefix = unicode::prefix_within(name, OS_THREAD_NAME_BYTES);
  prefix.copy(buffer, prefix.size());
  pthread_setname_np(pthread_self(), buffer);
}

}  // namespace sorrelvox::platform
