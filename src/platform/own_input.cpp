#include "platform/own_input.h"

namespace sorrelvox::platform {
namespace {

// Slot layout: bits 0-15 key code, bit 16 pressed, bit 17 in use, bits 18-63
// the note's monotonic time in ms (46 bits, centuries of uptime).
constexpr std::uint64_t CODE_MASK = 0xFFFF;
constexpr std::uint64_t PRESSED_BIT = 1ULL << 16;
constexpr std::uint64_t USED_BIT = 1ULL << 17;
constexpr int TIME_SHIFT = 18;
constexpr std::uint64_t TIME_MASK = (1ULL << (64 - TIME_SHIFT)) - 1;
// Notes and events may be stamped on different threads a little apart.
constexpr std::int64_t CLOCK_SLACK_MS = 50;

std::uint64_t key_of(std::uint32_t code, bool pressed) {
  return (code & CODE_MASK) | (pressed ? PRESSED_BIT : 0) | USED_BIT;
}

std::int64_t time_of(std::uint64_t slot) {
  return static_cast<std::int64_t>(slot >> TIME_SHIFT);
}

}  // namespace

void OwnInputLedger::note_sent(std::uint32_t code, bool pressed, std::int64_t now_ms) noexcept {
  const auto stamp = static_cast<std::uint64_t>(now_ms < 0 ? 0 : now_ms) & TIME_MASK;
  const std::uint64_t index = next_.fetch_add(1, std::memory_order_relaxed) % SLOTS;
  slots_[index].store(key_of(code, pressed) | (stamp << TIME_SHIFT), std::memory_order_release);
}

bool OwnInputLedger::claim(std::uint32_t code, bool pressed, std::int64_t now_ms) noexcept {
  const std::uint64_t wanted = key_of(code, pressed);
  for (;;) {
    std::size_t best = SLOTS;
    std::uint64_t best_value = 0;
    for (std::size_t i = 0; i < SLOTS; ++i) {
      const std::uint64_t value = slots_[i].load(std::memory_order_acquire);
      if ((value & (CODE_MASK | PRESSED_BIT | USED_BIT)) != wanted) continue;
      const std::int64_t age = now_ms - time_of(value);
      if (age > MATCH_WINDOW_MS || age < -CLOCK_SLACK_MS) continue;
      if (best == SLOTS || time_of(value) < time_of(best_value)) {
        best = i;
        best_value = value;
      }
    }
    if (best == SLOTS) return false;
    std::uint64_t expected = best_value;
    if (slots_[best].compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return true;
    // Another claimer or a new note took the slot first: look again.
  }
}

OwnInputLedger& own_input_ledger() noexcept {
  static OwnInputLedger ledger;
  return ledger;
}

}  // namespace sorrelvox::platform
