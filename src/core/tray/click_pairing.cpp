/*
 * Pairs clicks by time; a completed pair clears the stored click, so a third quick click starts
 * anew instead of activating again.
 */
#include "core/tray/click_pairing.h"

namespace sorrelvox {

ClickPairing::ClickPairing(int double_click_ms)
    : double_click_ms_(double_click_ms > 0 ? double_click_ms : DOUBLE_CLICK_FALLBACK_MS) {}

bool ClickPairing::click(std::int64_t now_ms) {
  const auto previous = last_click_ms_;
  last_click_ms_ = now_ms;
  if (previous && now_ms - *previous <= double_click_ms_) {
    last_click_ms_.reset();
    return true;
  }
  return false;
}

}  // namespace sorrelvox
