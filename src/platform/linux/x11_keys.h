#pragma once

#include <cstdint>

namespace sorrelvox::platform::x11 {

// Virtual-key codes and X keysyms, both ways. Keys are named by what they
// stand for, not by where they sit, so a binding means the same under every
// layout. Left and right modifiers keep their own codes (160 Left Shift,
// 164 Left Alt, ...), as a low-level hook reports them.

// The keysym a virtual-key code stands for; 0 when it has none here.
unsigned long keysym_for_vk(std::uint16_t vk);
// The virtual-key code of a keysym (its unshifted form); 0 when none.
std::uint16_t vk_for_keysym(unsigned long keysym);

}  // namespace sorrelvox::platform::x11
