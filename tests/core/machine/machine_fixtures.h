#pragma once

// Named machine states shared by the table and scenario tests. Seq 5 is the
// active dictation; its first frame came at T0, and NOW is well past the
// minimum clip length.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/machine/step.h"

namespace sorrelvox::machine_test {

inline constexpr std::int64_t T0 = 1000;
inline constexpr std::int64_t NOW = 5000;
inline constexpr std::int64_t HWND = 42;

inline ActiveDictation started(Seq seq, std::int64_t at = T0, Hwnd hwnd = HWND) {
  return ActiveDictation{.seq = seq, .started_at = at, .target_hwnd = hwnd};
}
inline ActiveDictation waiting(Seq seq, Hwnd hwnd = HWND) {
  return ActiveDictation{.seq = seq, .target_hwnd = hwnd};
}
inline QueuedPress queued(Seq seq, Hwnd hwnd, bool toggle = false, bool released = false) {
  return QueuedPress{.seq = seq, .target_hwnd = hwnd, .toggle = toggle, .released = released};
}

// A copy of `s` changed by `f`.
template <typename F>
State with(State s, F f) {
  f(s);
  return s;
}

inline State idle() {
  return State{.next_seq = 5};
}
inline State failed() {
  return State{.phase = Phase::Failed, .next_seq = 6};
}
inline State initialized() {
  return State{.phase = Phase::Initialized, .active = waiting(5), .next_seq = 6};
}
inline State recording() {
  return State{.phase = Phase::Recording, .active = started(5), .next_seq = 6};
}
inline State finalizing() {
  return State{.phase = Phase::Finalizing, .active = started(5), .next_seq = 6};
}
inline State delivering() {
  return State{.phase = Phase::Delivering, .active = started(5), .next_seq = 6};
}
// Two held presses waiting, in windows 61 and 71.
inline State queued_behind(State s) {
  s.queue = PressQueue{queued(s.next_seq, 61), queued(s.next_seq + 1, 71)};
  s.next_seq += 2;
  return s;
}
inline State as_toggle(State s) {
  s.active->toggle = true;
  return s;
}
inline State disabled(State s) {
  s.enabled = false;
  return s;
}

// One state of every phase, the way the machine reaches them.
inline std::vector<State> one_of_each_phase() {
  return {idle(), initialized(), recording(), finalizing(), delivering(), failed()};
}

// The effects of a normal stop of `seq`.
inline std::vector<Effect> finalize_effects(Seq seq) {
  return {fx::StopCapture{seq}, fx::PersistAudio{seq},
          fx::WriteHistory{seq, DeliveryStatus::PENDING_TRANSCRIBE}, fx::PlayCue{Cue::STOP},
          fx::Transcribe{seq}};
}
inline std::vector<Effect> too_short_effects(Seq seq) {
  return {fx::StopCapture{seq}, fx::PersistAudio{seq},
          fx::WriteHistory{seq, DeliveryStatus::TOO_SHORT}};
}
inline std::vector<Effect> operator+(std::vector<Effect> a, const std::vector<Effect>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace sorrelvox::machine_test
