#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorrelvox {

// One integer names any key or button: keyboard keys are their Windows
// virtual-key code, mouse button N is MOUSE_CODE_BASE + N - 1.
using KeyCode = std::int32_t;

inline constexpr KeyCode MOUSE_CODE_BASE = 4096;
inline constexpr int MOUSE_BUTTON_COUNT = 10;
inline constexpr KeyCode CODE_ESC = 27;

// Virtual-key codes the bindings and the hook refer to by name.
inline constexpr KeyCode VK_SHIFT = 16;
inline constexpr KeyCode VK_CONTROL = 17;
inline constexpr KeyCode VK_MENU = 18;
inline constexpr KeyCode VK_DELETE = 46;
inline constexpr KeyCode VK_L = 76;
inline constexpr KeyCode VK_LWIN = 91;
inline constexpr KeyCode VK_RWIN = 92;
inline constexpr KeyCode VK_F1 = 112;
inline constexpr KeyCode VK_F24 = 135;
inline constexpr KeyCode VK_LSHIFT = 160;
inline constexpr KeyCode VK_RSHIFT = 161;
inline constexpr KeyCode VK_LCONTROL = 162;
inline constexpr KeyCode VK_RCONTROL = 163;
inline constexpr KeyCode VK_LMENU = 164;
inline constexpr KeyCode VK_RMENU = 165;

// The low-level mouse hook's X-button numbers.
inline constexpr std::uint32_t XBUTTON1 = 1;
inline constexpr std::uint32_t XBUTTON2 = 2;

// The eleven virtual-key codes that are modifiers.
inline constexpr KeyCode MODIFIER_VKS[] = {VK_SHIFT,    VK_CONTROL, VK_MENU,   VK_LWIN,
                                           VK_RWIN,     VK_LSHIFT,  VK_RSHIFT, VK_LCONTROL,
                                           VK_RCONTROL, VK_LMENU,   VK_RMENU};

// Thrown by the code-space operations for an argument outside their domain.
class KeyCodeArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Bits 16 to 31 of a 32-bit value (the X-button number of a mouse hook's
// mouseData lives there; the low word is reserved).
constexpr std::uint32_t hiword(std::uint32_t value) noexcept {
  return (value >> 16) & 0xFFFFu;
}

constexpr bool is_mouse_code(KeyCode code) noexcept {
  return code >= MOUSE_CODE_BASE && code < MOUSE_CODE_BASE + MOUSE_BUTTON_COUNT;
}

constexpr bool is_modifier_vk(KeyCode code) noexcept {
  for (KeyCode vk : MODIFIER_VKS) {
    if (vk == code) return true;
  }
  return false;
}

// Mouse N (1 to 10) as a unified code; throws KeyCodeArgumentError otherwise.
KeyCode code_for_mouse(int number);
// The button number of a mouse code; throws KeyCodeArgumentError otherwise.
int mouse_number(KeyCode code);
// XBUTTON1 is Mouse 4, XBUTTON2 is Mouse 5; throws KeyCodeArgumentError otherwise.
KeyCode xbutton_to_code(std::uint32_t xbutton);

// The key token of the text form ("mouse4", "f9", "a", "esc", "vk0xb3").
std::string key_token(KeyCode code);
// The code a key token names, or nullopt; the token must already be
// trimmed and lower case. Accepts exactly the tokens key_token writes.
std::optional<KeyCode> code_for_token(std::string_view token) noexcept;
// The key's name as the interface shows it ("Mouse 4", "F9", "Z", "←", "VK 0xB3").
std::string display_for_code(KeyCode code);

}  // namespace sorrelvox
