#include "core/machine/step.h"

#include <type_traits>

namespace sorrelvox {
namespace {

// One step under construction: a copy of the state that the sub-steps
// change, and the effects they append in order.
struct Turn {
  State s;
  std::vector<Effect> out;
  std::int64_t now;

  void emit(Effect effect) { out.push_back(std::move(effect)); }
  Seq active_seq() const { return s.active->seq; }
  bool in(Phase phase) const { return s.phase == phase; }
  bool in_any(std::initializer_list<Phase> phases) const {
    for (Phase p : phases) {
      if (s.phase == p) return true;
    }
    return false;
  }

  void start(Hwnd target_hwnd, bool toggle) {
    const Seq seq = s.next_seq;
    s.active = ActiveDictation{.seq = seq, .target_hwnd = target_hwnd, .toggle = toggle};
    s.next_seq += 1;
    s.pending_release = false;
    s.phase = Phase::Initialized;
    emit(fx::StartCapture{seq});
  }

  // Hands the machine to the next waiting press. A dictation that fails frees
  // its slot exactly like one that succeeds, so nothing can wedge the queue.
  void release_slot() {
    if (s.queue.empty()) {
      s.phase = Phase::Idle;
      s.active.reset();
      s.pending_release = false;
      return;
    }
    const QueuedPress head = s.queue.front();
    s.queue = s.queue.without_front();
    s.active =
        ActiveDictation{.seq = head.seq, .target_hwnd = head.target_hwnd, .toggle = head.toggle};
    s.pending_release = head.released;
    s.phase = Phase::Initialized;
    emit(fx::StartCapture{head.seq});
  }

  // Closes the capture and makes the speech durable before anything touches
  // the network.
  void finalize(bool deliver, bool measure = true) {
    const Seq seq = active_seq();
    emit(fx::StopCapture{seq});
    emit(fx::PersistAudio{seq});
    const auto& started = s.active->started_at;
    const bool too_short = measure && (!started || now - *started < MIN_CLIP_MS);
    if (too_short) {
      emit(fx::WriteHistory{seq, DeliveryStatus::TOO_SHORT});
      release_slot();
      return;
    }
    emit(fx::WriteHistory{seq, DeliveryStatus::PENDING_TRANSCRIBE});
    emit(fx::PlayCue{Cue::STOP});
    emit(fx::Transcribe{seq});
    s.phase = Phase::Finalizing;
    s.active->deliver = deliver;
    s.pending_release = false;
  }

  void close() {
    if (!s.active) return;
    emit(fx::CancelCapture{s.active->seq});
    s.active.reset();
    s.pending_release = false;
  }

  // Suppression comes off on the way in: a bound button must never mean that
  // nothing happens (a mouse side button has to act as Back again).
  void enter_failed(ErrorCode code) {
    close();
    s.phase = Phase::Failed;
    s.queue = {};
    emit(fx::Notify{code});
    emit(fx::SetSuppression{false});
  }

  void queue_press(Hwnd target_hwnd, bool toggle) {
    if (s.queue.full()) {
      emit(fx::PlayCue{Cue::REJECT});
      return;
    }
    s.queue = s.queue.pushed(
        QueuedPress{.seq = s.next_seq, .target_hwnd = target_hwnd, .toggle = toggle});
    s.next_seq += 1;
  }

  void to_idle_dropping_queue() {
    s.phase = Phase::Idle;
    s.active.reset();
    s.pending_release = false;
    s.queue = {};
  }
};

// The phases in which the machine holds an active dictation. A state that
// claims one of them without it is malformed; the step then changes nothing
// rather than failing.
bool needs_active(Phase phase) {
  return phase == Phase::Initialized || phase == Phase::Recording || phase == Phase::Finalizing ||
         phase == Phase::Delivering;
}

void on_press(Turn& t, Hwnd target_hwnd, bool toggle) {
  if (!t.s.enabled) return;
  switch (t.s.phase) {
    case Phase::Idle:
      t.start(target_hwnd, toggle);
      return;
    case Phase::Failed:
      t.emit(fx::SetSuppression{true});
      t.start(target_hwnd, toggle);
      return;
    case Phase::Initialized:
      return;
    case Phase::Recording:
      if (toggle) t.finalize(true);
      return;
    case Phase::Finalizing:
    case Phase::Delivering:
      t.queue_press(target_hwnd, toggle);
      return;
  }
}

void on_release(Turn& t) {
  if (t.s.active && t.s.active->toggle) return;
  switch (t.s.phase) {
    case Phase::Initialized:
      if (t.s.pending_release) {
        // The active press's button is already up, so this release is the
        // one of a later press still waiting in the queue; deferring it again
        // would leave that press recording until the fuse.
        t.s.queue = t.s.queue.with_latest_held_released();
      } else {
        t.s.pending_release = true;
      }
      return;
    case Phase::Recording:
      t.finalize(true);
      return;
    case Phase::Finalizing:
    case Phase::Delivering:
      t.s.queue = t.s.queue.with_latest_held_released();
      return;
    case Phase::Idle:
    case Phase::Failed:
      return;
  }
}

void on_capture_started(Turn& t) {
  if (!t.in(Phase::Initialized)) return;
  t.s.phase = Phase::Recording;
  t.s.active->started_at = t.now;
  t.emit(fx::PlayCue{Cue::START});
  if (t.s.pending_release) {
    // The user let go before the first frame: the hold was real, however
    // short the clip turns out, so it is never judged too short.
    t.s.pending_release = false;
    t.finalize(true, /*measure=*/false);
  }
}

void on_transcribe_ok(Turn& t) {
  if (!t.in(Phase::Finalizing)) return;
  const Seq seq = t.active_seq();
  if (t.s.active->deliver) {
    t.s.phase = Phase::Delivering;
    t.emit(fx::WriteClipboard{seq});
    t.emit(fx::Insert{seq});
    return;
  }
  t.emit(fx::WriteClipboard{seq});
  t.emit(fx::WriteHistory{seq, DeliveryStatus::WITHHELD});
  t.emit(fx::PlayCue{Cue::CLIPBOARD});
  t.release_slot();
}

void on_network_error(Turn& t) {
  if (!t.in(Phase::Finalizing)) return;
  const Seq seq = t.active_seq();
  t.emit(fx::WriteHistory{seq, DeliveryStatus::PENDING_RETRY});
  t.emit(fx::EnqueueRetry{seq});
  t.release_slot();
}

void on_clip_empty(Turn& t) {
  if (!t.in(Phase::Finalizing)) return;
  t.emit(fx::WriteHistory{t.active_seq(), DeliveryStatus::EMPTY});
  t.release_slot();
}

void on_insert_ok(Turn& t) {
  if (!t.in(Phase::Delivering)) return;
  t.emit(fx::WriteHistory{t.active_seq(), DeliveryStatus::INSERTED});
  t.release_slot();
}

void on_insert_failed(Turn& t, ErrorCode code) {
  if (!t.in(Phase::Delivering)) return;
  t.emit(fx::WriteHistory{t.active_seq(), DeliveryStatus::LEFT_ON_CLIPBOARD});
  t.emit(fx::PlayCue{Cue::CLIPBOARD});
  t.emit(fx::Notify{code});
  t.release_slot();
}

void on_double_esc(Turn& t) {
  switch (t.s.phase) {
    case Phase::Initialized:
      t.close();
      t.to_idle_dropping_queue();
      return;
    case Phase::Recording: {
      const Seq seq = t.active_seq();
      t.close();
      t.to_idle_dropping_queue();
      t.emit(fx::WriteHistory{seq, DeliveryStatus::CANCELLED});
      return;
    }
    case Phase::Finalizing: {
      const Seq seq = t.active_seq();
      t.to_idle_dropping_queue();
      t.emit(fx::WriteHistory{seq, DeliveryStatus::CANCELLED});
      return;
    }
    case Phase::Failed:
      t.to_idle_dropping_queue();
      t.emit(fx::SetSuppression{true});
      return;
    case Phase::Idle:
    case Phase::Delivering:
      return;
  }
}

void on_mic_error(Turn& t, ErrorCode code) {
  if (t.in_any({Phase::Idle, Phase::Initialized})) {
    t.enter_failed(code);
  } else if (t.in(Phase::Recording)) {
    t.finalize(true);
  }
}

void on_set_enabled(Turn& t, bool enabled) {
  if (enabled) {
    if (t.s.enabled) return;
    t.s.enabled = true;
    t.emit(fx::SetSuppression{true});
    return;
  }
  switch (t.s.phase) {
    case Phase::Initialized:
      t.close();
      t.to_idle_dropping_queue();
      break;
    case Phase::Recording:
      // The waiting presses go first: when the clip is too short, freeing the
      // slot must not start a queued recording after dictation was switched off.
      t.s.queue = {};
      t.finalize(false);
      break;
    case Phase::Finalizing:
    case Phase::Delivering:
      t.s.queue = {};
      break;
    case Phase::Failed:
    case Phase::Idle:
      t.to_idle_dropping_queue();
      break;
  }
  t.s.enabled = false;
  t.emit(fx::SetSuppression{false});
}

void on_exit(Turn& t) {
  if (t.s.active) {
    const Seq seq = t.active_seq();
    switch (t.s.phase) {
      case Phase::Initialized:
        t.emit(fx::CancelCapture{seq});
        break;
      case Phase::Recording:
        // No cue and no transcription: the row is picked up at the next start.
        t.emit(fx::StopCapture{seq});
        t.emit(fx::PersistAudio{seq});
        t.emit(fx::WriteHistory{seq, DeliveryStatus::PENDING_TRANSCRIBE});
        break;
      case Phase::Finalizing:
        t.emit(fx::EnqueueRetry{seq});
        break;
      default:
        break;
    }
  }
  t.emit(fx::Shutdown{});
  t.to_idle_dropping_queue();
  t.s.enabled = false;
}

void apply(Turn& t, const Event& event) {
  std::visit(
      [&t](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::PressPTT> || std::is_same_v<E, ev::PressFallback>) {
          on_press(t, e.target_hwnd, false);
        } else if constexpr (std::is_same_v<E, ev::PressToggle>) {
          on_press(t, e.target_hwnd, true);
        } else if constexpr (std::is_same_v<E, ev::ReleasePTT> ||
                             std::is_same_v<E, ev::ReleaseFallback>) {
          on_release(t);
        } else if constexpr (std::is_same_v<E, ev::CaptureStarted>) {
          on_capture_started(t);
        } else if constexpr (std::is_same_v<E, ev::TranscribeOk>) {
          on_transcribe_ok(t);
        } else if constexpr (std::is_same_v<E, ev::NetworkError>) {
          on_network_error(t);
        } else if constexpr (std::is_same_v<E, ev::ClipEmpty>) {
          on_clip_empty(t);
        } else if constexpr (std::is_same_v<E, ev::InsertOk>) {
          on_insert_ok(t);
        } else if constexpr (std::is_same_v<E, ev::InsertFailed>) {
          on_insert_failed(t, e.code);
        } else if constexpr (std::is_same_v<E, ev::HistoryWriteFailed>) {
          if (t.in_any({Phase::Recording, Phase::Finalizing})) t.emit(fx::PlayCue{Cue::WARN});
        } else if constexpr (std::is_same_v<E, ev::DoubleEsc>) {
          on_double_esc(t);
        } else if constexpr (std::is_same_v<E, ev::MaxHoldReached>) {
          if (t.in(Phase::Recording)) t.finalize(false);
        } else if constexpr (std::is_same_v<E, ev::MicError>) {
          on_mic_error(t, e.code);
        } else if constexpr (std::is_same_v<E, ev::FailedTimeout>) {
          if (t.in(Phase::Failed)) {
            t.to_idle_dropping_queue();
            t.emit(fx::SetSuppression{true});
          }
        } else if constexpr (std::is_same_v<E, ev::HookDied>) {
          if (t.in_any({Phase::Initialized, Phase::Recording})) t.finalize(true);
          t.emit(fx::ReinstallHook{});
        } else if constexpr (std::is_same_v<E, ev::Suspend>) {
          if (t.in_any({Phase::Initialized, Phase::Recording})) t.finalize(true);
          t.emit(fx::SetSuppression{false});
        } else if constexpr (std::is_same_v<E, ev::SetDictationEnabled>) {
          on_set_enabled(t, e.enabled);
        } else if constexpr (std::is_same_v<E, ev::Exit>) {
          on_exit(t);
        } else {
          // ReleaseToggle and EscPressed mean nothing in any phase.
          static_assert(std::is_same_v<E, ev::ReleaseToggle> || std::is_same_v<E, ev::EscPressed>);
        }
      },
      event);
}

}  // namespace

StepResult step(const State& state, const Event& event, std::int64_t now_ms) {
  if (needs_active(state.phase) && !state.active) {
    if (!std::holds_alternative<ev::Exit>(event)) return {state, {}};
  }
  Turn turn{state, {}, now_ms};
  apply(turn, event);
  return {std::move(turn.s), std::move(turn.out)};
}

bool is_stale(const State& state, const Event& event) {
  if (!is_dictation_result(event)) return false;
  return !state.active || state.active->seq != event_seq(event);
}

}  // namespace sorrelvox
