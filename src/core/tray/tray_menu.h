#pragma once

// The tray's right-click menu items, and how they are read from the
// interface's `menu_model` message. Pure.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray_host.h"

namespace sorrelvox {

// One entry: `command` 0 with an empty `label` is a separator.
using TrayMenuItem = platform::TrayMenuItem;

// The items of a `menu_model` message's `items` value. A value that is not a
// list gives no items; elements that are not maps are skipped. A `command`
// that is neither a number, a boolean nor a text holding a decimal integer
// refuses the whole message: nullopt.
std::optional<std::vector<TrayMenuItem>> menu_items_from_wire(const nlohmann::json& items);

}  // namespace sorrelvox
