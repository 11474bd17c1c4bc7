#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/machine/events.h"

namespace sorrelvox {

// The most presses that may wait while an earlier dictation finishes; a
// further one is refused at press time, before the user starts speaking.
inline constexpr std::size_t MAX_QUEUE = 3;
// A recording whose first frame came less than this before the stop (or that
// never delivered a frame) is too short. The clock starts at the first frame,
// not at the press, because a wireless headset can take a while to wake.
inline constexpr std::int64_t MIN_CLIP_MS = 250;

enum class Phase { Idle, Initialized, Recording, Finalizing, Delivering, Failed };

inline constexpr Phase ALL_PHASES[] = {Phase::Idle,       Phase::Initialized, Phase::Recording,
                                       Phase::Finalizing, Phase::Delivering,  Phase::Failed};

// The member name ("Idle"), which the publishing and tray code compare.
std::string_view phase_name(Phase phase);
// The stored value ("idle").
std::string_view phase_value(Phase phase);
std::optional<Phase> phase_from_name(std::string_view name);

// The one dictation that occupies the machine.
struct ActiveDictation {
  Seq seq = 0;
  // Monotonic ms of the first captured frame; nullopt until then, which is
  // exactly the window in which a release is deferred instead of obeyed.
  std::optional<std::int64_t> started_at;
  Hwnd target_hwnd;
  // Started by the toggle binding: releases do not end it, a second toggle does.
  bool toggle = false;
  // False when the text goes to the history and the clipboard but is never pasted.
  bool deliver = true;

  bool operator==(const ActiveDictation&) const = default;
};

// A press that arrived while an earlier dictation was finishing.
struct QueuedPress {
  Seq seq = 0;
  Hwnd target_hwnd;
  bool toggle = false;
  // The user let go of this press's button while it waited.
  bool released = false;

  bool operator==(const QueuedPress&) const = default;
};

// The waiting presses, oldest first: a small fixed-capacity value. Every
// change returns a new queue; a queue is never modified in place.
class PressQueue {
 public:
  PressQueue() = default;
  // Throws std::length_error for more than MAX_QUEUE entries.
  PressQueue(std::initializer_list<QueuedPress> entries);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == MAX_QUEUE; }
  const QueuedPress& front() const { return items_[0]; }
  const QueuedPress& operator[](std::size_t i) const { return items_[i]; }
  const QueuedPress* begin() const { return items_.data(); }
  const QueuedPress* end() const { return items_.data() + size_; }

  // Precondition: not full.
  PressQueue pushed(const QueuedPress& press) const;
  // Precondition: not empty.
  PressQueue without_front() const;
  // The most recent entry that is held (neither released nor a toggle) is
  // marked released; unchanged when there is none.
  PressQueue with_latest_held_released() const;

  bool operator==(const PressQueue& other) const;

 private:
  std::array<QueuedPress, MAX_QUEUE> items_{};
  std::size_t size_ = 0;
};

// The machine's whole record. `step` never changes its argument.
struct State {
  Phase phase = Phase::Idle;
  // The master switch; false means presses are ignored.
  bool enabled = true;
  // A release that arrived before the first frame.
  bool pending_release = false;
  PressQueue queue;
  std::optional<ActiveDictation> active;
  // The seq the next accepted press receives.
  Seq next_seq = 1;

  bool operator==(const State&) const = default;
};

State initial_state();

}  // namespace sorrelvox
