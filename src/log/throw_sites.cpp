/*
 * Keeps the call stacks of a thread's last eight throws in a thread-local ring, so that a handler
 * can look up where its exception was thrown. Recording and lookup share the ring and its counter
 * without a lock, since each thread has its own.
 */
#include "log/throw_sites.h"

#include <cstring>
#include <exception>

namespace sorrelvox::log {
namespace {

// Enough to cover exceptions thrown while handling others.
constexpr unsigned RECENT_THROWS = 8;

thread_local ThrowSite recent[RECENT_THROWS];
thread_local unsigned next_slot = 0;

}  // namespace

void remember_throw(const void* object, int skip) noexcept {
  ThrowSite& site = recent[next_slot % RECENT_THROWS];
  ++next_slot;
  // Empty until the frames are in, so a half-written slot matches no lookup.
  site.object = nullptr;
  site.size = capture_pcs(site.pcs, MAX_TRACE_FRAMES, skip + 1);
  site.object = object;
}

const ThrowSite* find_throw_site(const void* object) noexcept {
  if (object == nullptr) return nullptr;
  for (unsigned age = 1; age <= RECENT_THROWS; ++age) {
    // Newest first: a freed exception's address can be reused, and the latest throw there must
    // win. Unsigned wrap keeps early lookups in range: with one throw recorded, age 2 gives
    // 4294967295 % 8, the still empty slot 7.
    const ThrowSite& site = recent[(next_slot - age) % RECENT_THROWS];
    if (site.object == object) return &site;
  }
  return nullptr;
}

const void* current_exception_object() noexcept {
#if defined(__GLIBCXX__)
  // libstdc++'s exception_ptr is exactly the pointer to the thrown object.
  static_assert(sizeof(std::exception_ptr) == sizeof(void*));
  const std::exception_ptr current = std::current_exception();
  const void* object = nullptr;
  std::memcpy(&object, static_cast<const void*>(&current), sizeof object);
  return object;
#else
  return nullptr;
#endif
}

}  // namespace sorrelvox::log
