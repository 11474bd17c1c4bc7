#pragma once

// Turns single clicks on the tray icon into activations: two clicks within
// the double-click time activate, one does nothing, so a stray click never
// opens a window. No timer and no waiting: each click compares its time with
// the last unpaired one. Not thread-safe; used on the tray's event thread.

#include <cstdint>
#include <optional>

namespace sorrelvox {

inline constexpr int DOUBLE_CLICK_FALLBACK_MS = 500;

class ClickPairing {
 public:
  // `double_click_ms` 0 or less means the fallback of 500 ms.
  explicit ClickPairing(int double_click_ms);

  // A click at monotonic `now_ms`; true when it completes a pair.
  bool click(std::int64_t now_ms);
  // Forgets the unpaired click (after an activation by other means).
  void forget() { last_click_ms_.reset(); }
  int double_click_ms() const { return double_click_ms_; }

 private:
  int double_click_ms_;
  std::optional<std::int64_t> last_click_ms_;
};

}  // namespace sorrelvox
