#include "log/fault_demangle.h"

#ifdef SV_HAVE_LIBIBERTY
// libiberty would otherwise redeclare the C library's basename.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>
#endif

namespace sorrelvox::log {

bool demangle_without_allocating(const char* mangled, DemangleSink sink, void* opaque) noexcept {
#ifdef SV_HAVE_LIBIBERTY
  return cplus_demangle_v3_callback(mangled, DMGL_PARAMS | DMGL_ANSI, sink, opaque) != 0;
#else
  (void)mangled;
  (void)sink;
  (void)opaque;
  return false;
#endif
}

}  // namespace sorrelvox::log
