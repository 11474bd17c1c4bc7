#pragma once

// The messages the interface builds, keys in wire order. Requests get their
// `id` from the controller.

#include <cstdint>
#include <string>

#include "ui/message.h"

namespace sorrelvox::ui::msg {

Message menu_model(Message items);
Message toggle_dictation(bool enabled);
Message shutdown();
Message get_config();
Message history_search(const std::string& query, int limit);
Message history_insert(const Message& row_id);
Message history_export(const std::string& format, const std::string& path);

}  // namespace sorrelvox::ui::msg
