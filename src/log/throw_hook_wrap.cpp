// Where the runtime's throw cannot be overridden by the program (Windows),
// the linker redirects calls to it here (-Wl,--wrap=__cxa_throw).
#include <typeinfo>

#include "log/throw_sites.h"

namespace sorrelvox::log {

bool throw_hook_linked() noexcept {
  return true;
}

}  // namespace sorrelvox::log

extern "C" [[noreturn]] void __real___cxa_throw(void* object, std::type_info* type,
                                                void (*destroy)(void*));

extern "C" [[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type,
                                                void (*destroy)(void*)) {
  sorrelvox::log::remember_throw(object, 1);
  __real___cxa_throw(object, type, destroy);
}
