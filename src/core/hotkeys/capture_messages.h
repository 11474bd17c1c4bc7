#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hooks/binding.h"
#include "core/ipc/protocol.h"

namespace sorrelvox {

// The hotkey_captured push, core to interface. A successful capture:
// {"type":"hotkey_captured","action":…,"binding":"win+w","display":"Win + W",
//  "bindings":[…the action's whole list…],"codes":[87]}.
ipc::Message hotkey_captured(std::string_view action, const Binding& binding,
                             const std::vector<std::string>& bindings);
// Nothing captured (cancelled, timed out, refused): "binding" and "display"
// empty, "codes" [], no "bindings", and `error` when refused.
ipc::Message hotkey_captured_empty(std::string_view action,
                                   std::optional<std::string_view> error = std::nullopt);

}  // namespace sorrelvox
