#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sorrelvox::platform {

// The record of the program's own synthetic key events, for desktops whose
// input carries no sender tag (X11 has no dwExtraInfo). The sender notes each
// event right before injecting it; the input layer, seeing an injected event
// (on X11: from the XTEST slave device), claims the matching note and treats
// the event as the program's own. Each note is claimed at most once, so a
// second identical event (another XTest client's) reads as foreign.
//
// Lock-free and allocation-free: any thread may note and claim, including a
// hook callback with a hard time budget.
class OwnInputLedger {
 public:
  // Notes kept; older ones are overwritten when nobody claims them.
  static constexpr std::size_t SLOTS = 64;
  // A note older than this no longer matches an event.
  static constexpr std::int64_t MATCH_WINDOW_MS = 1000;

  // `code` is the backend's key code (an X keycode); `now_ms` monotonic.
  void note_sent(std::uint32_t code, bool pressed, std::int64_t now_ms) noexcept;
  // True, and the note consumed, when an unclaimed note for this transition
  // was made within the match window before `now_ms`.
  bool claim(std::uint32_t code, bool pressed, std::int64_t now_ms) noexcept;
  // Events noted since the process started: a count that does not move
  // proves nothing was injected meanwhile.
  std::uint64_t noted() const noexcept { return next_.load(std::memory_order_relaxed); }

 private:
  std::array<std::atomic<std::uint64_t>, SLOTS> slots_{};
  std::atomic<std::uint64_t> next_{0};
};

// The process's one ledger, shared by the input sender and the hook layer.
OwnInputLedger& own_input_ledger() noexcept;

}  // namespace sorrelvox::platform
