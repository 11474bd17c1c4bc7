/*
 * Supplies defaults: one binding table shared by all callers, and clock readers that query the
 * system clock on each call.
 */
#include "core/machine/driver_deps.h"

#include "core/hooks/binding_wire.h"
#include "platform/clock.h"

namespace sorrelvox {

std::shared_ptr<const BindingTable> default_binding_table() {
  // Built on the first call; initialization is thread-safe.
  static const std::shared_ptr<const BindingTable> table =
      share_table(table_from_wire(default_bindings()));
  return table;
}

DriverDeps::DriverDeps()
    : now_ms([] { return platform::system_clock().monotonic_ms(); }),
      wall_ms([] { return platform::system_clock().wall_ms(); }) {}

}  // namespace sorrelvox
