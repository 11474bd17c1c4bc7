/*
 * Switches cleanup between paused and allowed: an outage clears any resume time, and the first
 * success after it sets a new one before lowering the offline flag.
 */
#include "core/store/cleanup_gate.h"

namespace sorrelvox {

void CleanupGate::network_lost() noexcept {
  resume_at_.reset();
  offline_.store(true, std::memory_order_release);
}

void CleanupGate::transcribe_succeeded(std::int64_t now) noexcept {
  if (!offline()) return;
  resume_at_ = now + resume_delay_ms_;
  offline_.store(false, std::memory_order_release);
}

bool CleanupGate::should_run(std::int64_t now) const noexcept {
  if (offline()) return false;
  return !resume_at_ || now >= *resume_at_;
}

}  // namespace sorrelvox
