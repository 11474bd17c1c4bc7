// Wraps the C++ runtime's throw entry point so every throw remembers where
// it happened. The program's definition takes precedence over the runtime
// library's; the runtime's own is then called to do the throw.
#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <typeinfo>

#include "log/throw_sites.h"

namespace sorrelvox::log {

bool throw_hook_linked() noexcept {
  return true;
}

}  // namespace sorrelvox::log

namespace {

using ThrowFn = void (*)(void*, std::type_info*, void (*)(void*));

ThrowFn runtime_throw() {
  static const ThrowFn next = reinterpret_cast<ThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
  return next;
}

}  // namespace

namespace __cxxabiv1 {

// The runtime's header declares this entry point noreturn in GNU form;
// clang accepts the standard attribute on the first declaration only.
extern "C" __attribute__((__noreturn__)) void __cxa_throw(void* object, std::type_info* type,
                                                          void (*destroy)(void*)) {
  // Leaves out this frame: the site starts at the throw expression.
  sorrelvox::log::remember_throw(object, 1);
  if (ThrowFn next = runtime_throw()) next(object, type, destroy);
  std::abort();
}

}  // namespace __cxxabiv1
