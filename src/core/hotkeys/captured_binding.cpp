#include "core/hotkeys/captured_binding.h"

#include "core/hooks/binding_wire.h"
#include "core/hotkeys/hotkey_capture.h"

namespace sorrelvox {

std::vector<std::string> apply_captured_binding(
    Config& config, const std::function<void(Config&)>& save,
    const std::function<void(std::shared_ptr<const BindingTable>)>& publish, Action action,
    std::optional<int> slot, const Binding& binding) {
  const std::string name(to_string(action));
  std::vector<std::string> list;
  if (auto it = config.bindings.find(name); it != config.bindings.end()) list = it->second;
  if (slot && *slot >= 0 && static_cast<std::size_t>(*slot) < list.size()) {
    list[static_cast<std::size_t>(*slot)] = binding.text();
  } else {
    list.push_back(binding.text());
  }
  // The entry being replaced is not another action's, so the whole map is
  // the right background: validate_bindings skips the action's own list.
  if (auto refusal = validate_bindings(name, list, &config.bindings)) {
    throw BindingRejected(std::string(*refusal));
  }
  WireBindings previous = config.bindings;
  config.bindings[name] = list;
  try {
    save(config);
  } catch (...) {
    config.bindings = std::move(previous);
    throw;
  }
  if (publish) publish(share_table(table_from_wire(config.bindings)));
  return list;
}

}  // namespace sorrelvox
