#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/hooks/binding.h"
#include "core/hooks/edges.h"
#include "core/ipc/protocol.h"

namespace sorrelvox {

// How long a capture waits for a key.
inline constexpr std::int64_t CAPTURE_TIMEOUT_MS = 30000;

// Raised by the apply-binding collaborator when the new list is refused;
// the message is the reason code ("duplicate", "too_many", ...), or empty.
class BindingRejected : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The live capture of a new binding into one slot of one action's list:
// the interface asks to listen, the hook swallows and reports the next
// press, and the binding is validated, stored, applied at once and reported
// in a hotkey_captured push. Every way out (a key, Esc, stop, 30 s, a broken
// pipe) ends the suppression of keys.
//
// Thread rules: start, stop and cancel_on_disconnect on the pipe server's
// thread; on_capture_event on the hook thread; each only checks its
// arguments and posts. Everything else happens in posted jobs and scheduled
// timers on the driver thread, so no lock is needed.
class HotkeyCapture {
 public:
  struct Deps {
    std::function<void(std::function<void()>)> post_job;
    // Runs a function on the driver thread at a monotonic time.
    std::function<void(std::int64_t at_ms, std::function<void()>)> schedule_at;
    std::function<std::int64_t()> now_ms;
    // The driver's set_capture_mode(true / false).
    std::function<void()> begin_capture;
    std::function<void()> end_capture;
    // Stores the binding into the slot (appends when absent or past the
    // end) and returns the action's new list; throws BindingRejected when
    // the list is refused, anything else when storing failed.
    std::function<std::vector<std::string>(Action, std::optional<int> slot, const Binding&)>
        apply_binding;
    // Sends a frame to the interface; whether it was sent.
    std::function<bool(const ipc::Message&)> send;
  };

  explicit HotkeyCapture(Deps deps);

  // The capture_hotkey_start verb; `action` and `slot` as the request
  // carried them (slot absent or null: append). `rid` is the request's id.
  void start(std::optional<std::int64_t> rid, const ipc::Message& action,
             const ipc::Message& slot = nullptr);
  // The capture_hotkey_stop verb.
  void stop(std::optional<std::int64_t> rid);
  // The hook's "capture" and "capture_cancel" events.
  void on_capture_event(EdgeEvent kind, KeyCode code, int mods);
  // The interface's channel broke.
  void cancel_on_disconnect();

  // Driver thread only.
  bool active() const { return action_.has_value(); }

 private:
  void reply(std::optional<std::int64_t> rid, std::optional<std::string_view> error);
  void handle(EdgeEvent kind, KeyCode code, int mods);
  void end();

  Deps deps_;
  std::optional<Action> action_;
  std::optional<int> slot_;
  std::uint64_t generation_ = 0;
};

}  // namespace sorrelvox
