/*
 * Fills the defaults of a new DriverDeps: one binding table, built on first use and shared by
 * later callers, and the platform's UUID generator and clocks.
 */
#include "core/driver/driver_deps.h"

#include "core/hooks/binding_wire.h"
#include "platform/clock.h"
#include "platform/uuid.h"

namespace sorrelvox {

std::shared_ptr<const BindingTable> default_binding_table() {
  static const std::shared_ptr<const BindingTable> table =
      share_table(table_from_wire(default_bindings()));
  return table;
}

DriverDeps::DriverDeps()
    : new_clip_id(platform::new_uuid_text),
      now_ms([] { return platform::system_clock().monotonic_ms(); }),
      wall_ms([] { return platform::system_clock().wall_ms(); }) {}

}  // namespace sorrelvox
