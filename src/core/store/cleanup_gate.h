#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace sorrelvox {

// How long cleanup stays paused after the first success that ends an outage.
inline constexpr std::int64_t CLEANUP_RESUME_DELAY_MS = 600000;

// Decides whether audio cleanup may run. While the network is down a
// recording may be the only copy of what was said, so every cleanup waits
// until a transcription succeeds again and a resume delay has passed.
// Connectivity is judged by transcription results alone. Times are the
// driver's monotonic milliseconds. Changed and consulted on the driver
// thread; offline() may be read from any thread.
class CleanupGate {
 public:
  explicit CleanupGate(std::int64_t resume_delay_ms = CLEANUP_RESUME_DELAY_MS) noexcept
      : resume_delay_ms_(resume_delay_ms) {}

  bool offline() const noexcept { return offline_.load(std::memory_order_acquire); }
  std::optional<std::int64_t> resume_at() const noexcept { return resume_at_; }

  void network_lost() noexcept;
  // Only the first success after an outage sets the resume time.
  void transcribe_succeeded(std::int64_t now) noexcept;
  bool should_run(std::int64_t now) const noexcept;

 private:
  const std::int64_t resume_delay_ms_;
  std::atomic<bool> offline_{false};
  std::optional<std::int64_t> resume_at_;
};

}  // namespace sorrelvox
