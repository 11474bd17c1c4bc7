/*
 * Runs one key capture at a time, with action_ being set as the sign that one is open. start()
 * checks the request and posts the opening; a key, a cancel event, a stop, a disconnect or the
 * timer then closes it through end(). Key events and timers that arrive with nothing open are
 * dropped, and a generation number keeps an old timer from closing a newer capture.
 */
#include "core/hotkeys/hotkey_capture.h"

#include "core/hotkeys/capture_messages.h"
#include "log/log.h"

namespace sorrelvox {

HotkeyCapture::HotkeyCapture(Deps deps) : deps_(std::move(deps)) {}

void HotkeyCapture::reply(std::optional<std::int64_t> rid, std::optional<std::string_view> error) {
  if (!rid || !deps_.send) return;
  deps_.send(ipc::reply(*rid, std::nullopt, error));
}

void HotkeyCapture::start(std::optional<std::int64_t> rid, const ipc::Message& action,
                          const ipc::Message& slot) {
  std::optional<Action> wanted;
  if (action.is_string()) wanted = action_from_string(action.get<std::string>());
  if (!wanted) {
    reply(rid, "bad_action");
    return;
  }
  std::optional<int> index;
  if (!slot.is_null()) {
    // An integer from 0 to 3; a boolean, a text or a fraction is refused.
    if (!slot.is_number_integer() || slot.get<std::int64_t>() < 0 ||
        slot.get<std::int64_t>() >= static_cast<std::int64_t>(MAX_PER_ACTION)) {
      reply(rid, "bad_slot");
      return;
    }
    index = static_cast<int>(slot.get<std::int64_t>());
  }
  // Busy is decided inside the job because action_ belongs to the driver thread; of two quick
  // starts, the one whose job runs second is refused.
  deps_.post_job([this, rid, wanted, index] {
    if (active()) {
      reply(rid, "busy");
      return;
    }
    action_ = wanted;
    slot_ = index;
    // The timer is not cancelled when a capture ends early. The first start makes this 1, its end
    // 2 and the next start 3, so the first timer, still holding 1, does nothing.
    const std::uint64_t generation = ++generation_;
    deps_.begin_capture();
    deps_.schedule_at(deps_.now_ms() + CAPTURE_TIMEOUT_MS, [this, generation] {
      if (!active() || generation_ != generation) return;
      // Copied first, because end() empties action_.
      const Action action_now = *action_;
      end();
      deps_.send(hotkey_captured_empty(to_string(action_now)));
    });
    reply(rid, std::nullopt);
  });
}

// Stopping with nothing open still gets a successful reply.
void HotkeyCapture::stop(std::optional<std::int64_t> rid) {
  deps_.post_job([this, rid] {
    if (active()) end();
    reply(rid, std::nullopt);
  });
}

void HotkeyCapture::cancel_on_disconnect() {
  // Nobody is left to tell.
  deps_.post_job([this] {
    if (active()) end();
  });
}

void HotkeyCapture::on_capture_event(EdgeEvent kind, KeyCode code, int mods) {
  deps_.post_job([this, kind, code, mods] { handle(kind, code, mods); });
}

void HotkeyCapture::handle(EdgeEvent kind, KeyCode code, int mods) {
  if (!active()) return;
  const Action action = *action_;
  const std::string_view name = to_string(action);
  if (kind == EdgeEvent::CAPTURE_CANCEL) {
    end();
    deps_.send(hotkey_captured_empty(name));
    return;
  }
  const Binding binding(mods, code);
  if (auto refusal = binding_refusal(binding)) {
    // A modifier alone is never the captured key: wait for the rest.
    if (*refusal == "modifier") return;
    end();
    deps_.send(hotkey_captured_empty(name, *refusal));
    return;
  }
  std::optional<std::vector<std::string>> stored;
  std::string failure;
  try {
    stored = deps_.apply_binding(action, slot_, binding);
  } catch (const BindingRejected& e) {
    // An empty reason would reach the interface as an empty error, so a general code takes its
    // place.
    failure = *e.what() != '\0' ? e.what() : "rejected";
    log::get_logger("sorrelvox.hotkeys").info("captured binding rejected: %s", failure);
  } catch (...) {
    failure = "store_failed";
    log::get_logger("sorrelvox.hotkeys").exception("storing the captured binding failed");
  }
  // Ends after storing, which still needs slot_, and before the push, so key capture is off by the
  // time the result is sent, whether storing worked or not.
  end();
  if (!stored) {
    deps_.send(hotkey_captured_empty(name, failure));
    return;
  }
  deps_.send(hotkey_captured(name, binding, *stored));
}

// Keys still held from the capture stay swallowed until they come up: the
// edge logic pairs their releases.
void HotkeyCapture::end() {
  action_.reset();
  slot_.reset();
  ++generation_;
  deps_.end_capture();
}

}  // namespace sorrelvox
