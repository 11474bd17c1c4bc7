/*
 * Keeps each thread's name in fixed thread-local storage for the log and passes the same shortened
 * name to the operating system.
 */
#include "platform/thread_name.h"

#include "log/log.h"
#include "platform/fatal_faults.h"
#include "unicode/utf8.h"

namespace sorrelvox::log {
namespace {

// Plain storage, so that a fault handler can read it.
constexpr std::size_t MAX_THREAD_NAME_BYTES = 63;
thread_local char name_chars[MAX_THREAD_NAME_BYTES + 1] = {};
thread_local std::size_t name_size = 0;

}  // namespace

void set_thread_name(std::string_view name) {
  const std::string_view kept = unicode::prefix_within(name, MAX_THREAD_NAME_BYTES);
  name_size = 0;
  kept.copy(name_chars, kept.size());
  // The array has one byte beyond the longest name for this terminator.
  name_chars[kept.size()] = '\0';
  name_size = kept.size();
  platform::set_os_thread_name(kept);
  platform::prepare_thread_for_faults();
}

// The view refers to the calling thread's own storage: it must not outlive the thread.
std::string_view thread_name() noexcept {
  return std::string_view(name_chars, name_size);
}

}  // namespace sorrelvox::log
