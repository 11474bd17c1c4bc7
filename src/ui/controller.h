#pragma once

// UiController: between the channel to the core and the windows. It drives
// the pill from state pushes, owns the content of the tray menu (which the
// core renders), numbers the windows' requests and routes each reply back to
// the one that asked, and hands the core's pushes to whichever window sits in
// the matching seat.
//
// Thread rule: GUI thread only. The channel's reader thread never calls in
// here; it posts `dispatch` to the GUI thread. Nothing is locked.
// Failure form: none of the members throws for any message content; a send
// that fails is the `send` function's own business (the entry drops it).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/message.h"
#include "ui/pill_look.h"
#include "ui/seat.h"

namespace sorrelvox::ui {

// The interface's own tray menu command numbers; the core echoes them back.
inline constexpr int CMD_SETTINGS = 201;
inline constexpr int CMD_TOGGLE = 202;
inline constexpr int CMD_HISTORY = 203;
inline constexpr int CMD_EXIT = 209;

// A reply callback tied to a window: live while the window's token is alive.
// An owner without a token (a callback of no window) is always live.
using ReplyOwner = std::optional<std::weak_ptr<const void>>;

class UiController {
 public:
  using Send = std::function<void(const Message&)>;
  using ReplyHandler = std::function<void(const Message&)>;
  using Opener = std::function<void()>;
  using LanguageApplier = std::function<void(const std::string&)>;

  // `first_request_id` is where the request numbering starts (the entry
  // passes 1 plus 31 random bits).
  UiController(PillSurface& pill, std::int64_t first_request_id);

  // Wiring by the entry.
  void set_send(Send send);
  void set_openers(Opener open_settings, Opener open_history);
  void set_apply_language(LanguageApplier apply_language);
  void set_open_wizard(Opener open_wizard);

  // Sends the whole tray menu model, labels looked up now, when `send` is set.
  void push_menu();
  // The six-item menu as it would be sent now.
  Message menu_items() const;

  // Sends `message` with a fresh `id` and keeps `on_reply` until the reply
  // comes. Without `send` nothing happens and `on_reply` is never called.
  void request(Message message, ReplyHandler on_reply, ReplyOwner owner = std::nullopt);

  // The one entry for every message from the core.
  void dispatch(const Message& message);

  // The reply to the start-up `get_config`: takes over the core's language
  // and opens the first-run wizard when it was not finished.
  void apply_first_config(const Message& reply);

  // Used by the settings window and the wizard; does nothing while unwired.
  void apply_language(const std::string& code);

  bool dictation_enabled() const { return dictation_enabled_; }
  std::size_t pending_replies() const { return pending_.size(); }
  bool can_send() const { return static_cast<bool>(send_); }

  Seat<void(std::optional<std::string>)> on_state;
  Seat<void(const Message&)> on_hotkey_captured;
  Seat<void(const Message&)> on_devices;
  Seat<void()> on_history_cleared;
  Seat<void()> on_history_changed;

 private:
  struct Pending {
    ReplyHandler on_reply;
    ReplyOwner owner;
  };

  void send_now(const Message& message);
  void handle_state(const Message& message);
  void handle_menu_command(const Message& message);
  void handle_reply(const Message& message);
  void handle_open_window(const Message& message);

  PillSurface& pill_;
  Send send_;
  Opener open_settings_;
  Opener open_history_;
  Opener open_wizard_;
  LanguageApplier apply_language_;
  bool dictation_enabled_ = true;
  std::int64_t next_id_;
  std::map<std::int64_t, Pending> pending_;
};

// 1 plus 31 random bits: a first request id from 1 to 2147483648.
std::int64_t random_first_request_id();

}  // namespace sorrelvox::ui
