/*
 * Builds the messages the interface sends. typed sets the type first and the builders add their
 * fields after it; the object keeps insertion order, so reordering the assignments reorders the
 * keys on the wire. UiController::request adds the id afterwards, behind the other keys.
 */
#include "ui/messages.h"

#include <utility>

#include "core/ipc/messages.h"

namespace sorrelvox::ui::msg {

namespace {

Message typed(const char* type) {
  Message message = Message::object();
  message["type"] = type;
  return message;
}

}  // namespace

Message menu_model(Message items) {
  Message message = typed("menu_model");
  message["items"] = std::move(items);
  return message;
}

Message toggle_dictation(bool enabled) {
  Message message = typed("toggle_dictation");
  message["enabled"] = enabled;
  return message;
}

Message shutdown() {
  return typed("shutdown");
}

Message get_config() {
  return typed("get_config");
}

Message history_search(const std::string& query, int limit) {
  Message message = typed("history_search");
  message["query"] = query;
  message["limit"] = limit;
  return message;
}

// The row id goes out as the JSON value it was given as, with no conversion.
Message history_insert(const Message& row_id) {
  Message message = typed("history_insert");
  message["row_id"] = row_id;
  return message;
}

Message history_export(const std::string& format, const std::string& path) {
  Message message = typed("history_export");
  message["format"] = format;
  message["path"] = path;
  return message;
}

}  // namespace sorrelvox::ui::msg
