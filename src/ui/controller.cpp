/*
 * Routes traffic between the core channel and the windows. A message from the core enters at
 * dispatch, is sorted by its type text and ends in the pill, an opener, a seat or the stored
 * callback of an earlier request. Outgoing messages pass through send_now, whose callers first
 * check that send_ is set, so the wiring setters have to run before a push or request has an
 * effect. The dictation flag ties both directions together: state pushes set it, the menu and the
 * toggle command read it.
 */
#include "ui/controller.h"

#include <random>
#include <utility>

#include "i18n/translate.h"
#include "log/log.h"
#include "ui/messages.h"

namespace sorrelvox::ui {

namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.ui");
}

bool is_live(const ReplyOwner& owner) {
  return !owner.has_value() || !owner->expired();
}

Message menu_item(int command, std::string label) {
  Message item = Message::object();
  item["command"] = command;
  item["label"] = std::move(label);
  return item;
}

// A separator is an item with command 0 and an empty label. 0 is none of the CMD_ numbers, so
// handle_menu_command would ignore it if it were echoed back.
Message separator() {
  return menu_item(0, "");
}

}  // namespace

UiController::UiController(PillSurface& pill, std::int64_t first_request_id)
    : pill_(pill), next_id_(first_request_id) {}

void UiController::set_send(Send send) {
  send_ = std::move(send);
}

void UiController::set_openers(Opener open_settings, Opener open_history) {
  open_settings_ = std::move(open_settings);
  open_history_ = std::move(open_history);
}

void UiController::set_apply_language(LanguageApplier apply_language) {
  apply_language_ = std::move(apply_language);
}

void UiController::set_open_wizard(Opener open_wizard) {
  open_wizard_ = std::move(open_wizard);
}

Message UiController::menu_items() const {
  using i18n::t;
  // Both openers must be set before either window item is enabled, although handle_menu_command
  // tests each opener on its own.
  const bool windows_wired = open_settings_ && open_history_;
  Message items = Message::array();
  Message settings = menu_item(CMD_SETTINGS, t("menu.settings"));
  settings["enabled"] = windows_wired;
  Message history = menu_item(CMD_HISTORY, t("menu.history"));
  history["enabled"] = windows_wired;
  Message toggle = menu_item(CMD_TOGGLE, t("menu.toggle"));
  toggle["checked"] = dictation_enabled_;
  items.push_back(std::move(settings));
  items.push_back(std::move(history));
  items.push_back(separator());
  items.push_back(std::move(toggle));
  items.push_back(separator());
  items.push_back(menu_item(CMD_EXIT, t("menu.exit")));
  return items;
}

void UiController::push_menu() {
  if (!send_) return;
  send_now(msg::menu_model(menu_items()));
}

void UiController::send_now(const Message& message) {
  send_(message);
}

void UiController::request(Message message, ReplyHandler on_reply, ReplyOwner owner) {
  if (!send_) return;
  // Ids count up by one: from a first id of 7, two requests go out as 7 and 8. A request dropped
  // for want of send_ uses no number.
  const std::int64_t id = next_id_++;
  // Filed before the send, so that the reply cannot come in ahead of its entry.
  pending_[id] = Pending{std::move(on_reply), std::move(owner)};
  message["id"] = id;
  send_now(message);
}

void UiController::dispatch(const Message& message) {
  const std::optional<std::string> type = text_field(message, "type");
  logger().info("core message %s", type);
  if (!type) return;
  if (*type == "state_changed") {
    handle_state(message);
  } else if (*type == "menu_command") {
    handle_menu_command(message);
  } else if (*type == "reply") {
    handle_reply(message);
  } else if (*type == "hotkey_captured") {
    on_hotkey_captured.call(message);
  } else if (*type == "device_list_changed") {
    const auto inputs = message.find("inputs");
    // A missing or non-array "inputs" reaches the seat as an empty array, so the window need not
    // check the shape.
    const bool listed = inputs != message.end() && inputs->is_array();
    on_devices.call(listed ? *inputs : Message::array());
  } else if (*type == "history_cleared") {
    on_history_cleared.call();
  } else if (*type == "history_changed") {
    on_history_changed.call();
  } else if (*type == "open_window") {
    handle_open_window(message);
  }
}

void UiController::handle_state(const Message& message) {
  const std::optional<std::string> state = text_field(message, "state");
  // The seat is called before the flag changes, so a window that asks dictation_enabled() from
  // this callback still sees the previous value.
  on_state.call(state);
  if (state == "recording") {
    pill_.show(PlashkaLook::RECORDING);
  } else if (state == "transcribing") {
    pill_.show(PlashkaLook::TRANSCRIBING);
  } else {
    pill_.hide();
  }
  // Only the text "stopped" turns the flag off. A missing state compares unequal and so counts as
  // enabled, though it hides the pill.
  const bool enabled = state != "stopped";
  // The menu shows the flag, not the state, so going from "recording" to "transcribing" pushes
  // nothing.
  if (enabled != dictation_enabled_) {
    dictation_enabled_ = enabled;
    push_menu();
  }
}

void UiController::handle_menu_command(const Message& message) {
  const std::optional<std::int64_t> command = integer_field(message, "command");
  if (!command) return;
  if (*command == CMD_SETTINGS && open_settings_) {
    open_settings_();
    return;
  }
  if (*command == CMD_HISTORY && open_history_) {
    open_history_();
    return;
  }
  if (!send_) return;
  if (*command == CMD_TOGGLE) {
    // Asks for the opposite of the current flag but leaves the flag alone; it changes when a state
    // push from the core says so.
    send_now(msg::toggle_dictation(!dictation_enabled_));
  } else if (*command == CMD_EXIT) {
    send_now(msg::shutdown());
  }
}

void UiController::handle_reply(const Message& message) {
  const std::optional<std::int64_t> id = integer_field(message, "id");
  if (!id) return;
  const auto it = pending_.find(*id);
  if (it == pending_.end()) return;
  // Taken out of the map before the call, so that the callback may issue a new request and a
  // second reply with the same id finds nothing.
  Pending pending = std::move(it->second);
  pending_.erase(it);
  if (pending.on_reply && is_live(pending.owner)) pending.on_reply(message);
}

void UiController::handle_open_window(const Message& message) {
  const std::optional<std::string> window = text_field(message, "window");
  if (window == "settings" && open_settings_) {
    open_settings_();
  } else if (window == "history" && open_history_) {
    open_history_();
  }
}

void UiController::apply_first_config(const Message& reply) {
  if (is_error_reply(reply)) return;
  const Message config = object_field(object_field(reply, "result"), "config");
  if (config.empty()) return;
  if (const auto language = text_field(config, "ui_language_effective")) {
    // Set before the push, because menu_items looks its labels up at that moment.
    i18n::set_language(*language);
    push_menu();
  }
  // Only an explicit true holds the wizard back; an absent or non-boolean value opens it.
  if (bool_field(config, "wizard_done") != true && open_wizard_) open_wizard_();
}

void UiController::apply_language(const std::string& code) {
  if (apply_language_) apply_language_(code);
}

std::int64_t random_first_request_id() {
  std::random_device device;
  // Drawn as 64-bit values, so that adding 1 to the highest draw, 2147483647, does not overflow.
  std::uniform_int_distribution<std::int64_t> bits(0, (std::int64_t{1} << 31) - 1);
  return 1 + bits(device);
}

}  // namespace sorrelvox::ui
