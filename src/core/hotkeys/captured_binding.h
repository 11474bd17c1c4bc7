#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/hooks/binding.h"
#include "core/store/config.h"

namespace sorrelvox {

// Stores a captured binding as the core does: into `slot` of the action's
// stored list when the slot is inside it, else appended; the new list is
// validated against the whole stored map (BindingRejected with the reason
// code when refused), the configuration saved through `save` (the previous
// bindings are put back and the failure re-raised when that throws), and
// the new table published through `publish` (the driver's set_bindings, so
// the hook has it at once). Returns the action's new list.
//
// Thread rule: the driver thread, which owns `config`.
std::vector<std::string> apply_captured_binding(
    Config& config, const std::function<void(Config&)>& save,
    const std::function<void(std::shared_ptr<const BindingTable>)>& publish, Action action,
    std::optional<int> slot, const Binding& binding);

}  // namespace sorrelvox
