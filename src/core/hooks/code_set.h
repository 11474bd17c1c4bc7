#pragma once

#include <bitset>
#include <cstddef>
#include <optional>

#include "core/hooks/keycodes.h"

namespace sorrelvox {

// A fixed-size set over the unified code space: one bit per keyboard code
// (0 to 255) and per mouse code. Every operation is noexcept and allocates
// nothing, so it can live on the hook callback's path. A code outside the
// space has no slot: it is never a member and cannot be added.
class CodeSet {
 public:
  static constexpr std::size_t KEYBOARD_SLOTS = 256;
  static constexpr std::size_t SLOT_COUNT = KEYBOARD_SLOTS + MOUSE_BUTTON_COUNT;

  static constexpr std::optional<std::size_t> slot(KeyCode code) noexcept {
    if (code >= 0 && static_cast<std::size_t>(code) < KEYBOARD_SLOTS) {
      return static_cast<std::size_t>(code);
    }
    if (is_mouse_code(code))
      return KEYBOARD_SLOTS + static_cast<std::size_t>(code - MOUSE_CODE_BASE);
    return std::nullopt;
  }

  bool contains(KeyCode code) const noexcept {
    auto index = slot(code);
    return index && bits_.test(*index);
  }
  void insert(KeyCode code) noexcept {
    if (auto index = slot(code)) bits_.set(*index);
  }
  // Whether the code was a member.
  bool erase(KeyCode code) noexcept {
    auto index = slot(code);
    if (!index || !bits_.test(*index)) return false;
    bits_.reset(*index);
    return true;
  }
  bool empty() const noexcept { return bits_.none(); }

 private:
  std::bitset<SLOT_COUNT> bits_;
};

}  // namespace sorrelvox
