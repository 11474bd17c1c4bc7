#pragma once

#include <cstdint>

#include "log/stack.h"

namespace sorrelvox::log {

// The call stack of one throw, kept on the throwing thread.
struct ThrowSite {
  const void* object = nullptr;  // the thrown object
  int size = 0;
  std::uintptr_t pcs[MAX_TRACE_FRAMES] = {};
};

// Called by the runtime hook at every throw, before unwinding starts; `skip`
// frames of the hook itself are left out.
void remember_throw(const void* object, int skip) noexcept;

// The site recorded for `object` on this thread, nullptr when none (thrown
// on another thread, or too many throws ago).
const ThrowSite* find_throw_site(const void* object) noexcept;

// The thrown object of the exception being handled, nullptr when none or
// when the runtime does not tell.
const void* current_exception_object() noexcept;

// Whether the runtime's throw is hooked in this program.
bool throw_hook_linked() noexcept;

}  // namespace sorrelvox::log
