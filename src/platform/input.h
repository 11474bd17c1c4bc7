#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace sorrelvox::platform {

// The tags of the program's own synthetic input on Windows, in the
// dwExtraInfo field of every record it sends: the hook passes SELF_MARK input
// untouched and takes ECHO_MARK as the watchdog's proof of life. X11 has no
// such field; see own_input.h for how the same is recognised there.
inline constexpr std::uintptr_t SELF_MARK = 1398164307;  // 0x53564B53
inline constexpr std::uintptr_t ECHO_MARK = 1398164293;  // 0x53564B45

// Virtual-key codes, the unified code space of the keyboard. (Named apart
// from the Windows headers' VK_ macros, which would rewrite these names.)
inline constexpr std::uint16_t VKEY_SHIFT = 16;
inline constexpr std::uint16_t VKEY_CONTROL = 17;
inline constexpr std::uint16_t VKEY_MENU = 18;
inline constexpr std::uint16_t VKEY_INSERT = 45;
inline constexpr std::uint16_t VKEY_V = 86;
inline constexpr std::uint16_t VKEY_LWIN = 91;
inline constexpr std::uint16_t VKEY_RWIN = 92;

// One synthetic key transition, by virtual-key code (never by scan code, so
// that a chord means the same under every keyboard layout).
struct KeyEvent {
  std::uint16_t vk = 0;
  bool down = true;
  bool operator==(const KeyEvent&) const = default;
};

// Synthetic keyboard input and the key state it depends on.
//
// Thread rule: one thread at a time (the driver thread in the core); the
// X11 backend serialises its calls, the Windows one needs no state.
// Failure: `send_keys` on X11 throws std::runtime_error when the display is
// gone and std::invalid_argument for a virtual-key code with no key on this
// desktop, in both cases before any event is sent; on Windows it does not
// throw (SendInput's count is not consulted: the caller judges the effect).
// `modifiers_down` never throws and answers false when it cannot tell.
// Guarantee: the events of one call are injected in order with nothing of
// ours between them, each marked as the program's own (SELF_MARK on
// Windows, a note in the own-input ledger right before it on X11).
//
// Windows: `send_keys` is one SendInput call with one INPUT_KEYBOARD record
// per event, each carrying SELF_MARK; `modifiers_down` reads
// GetAsyncKeyState of 16, 17, 18, 91 and 92 (bit 0x8000).
class SyntheticInput {
 public:
  virtual ~SyntheticInput() = default;
  // Sends the events in order, as one batch of the program's own input.
  // Its effect is judged by the caller (the document's text), not here.
  virtual void send_keys(std::span<const KeyEvent> events) = 0;
  // Whether Shift, Control, Alt or either Win key reads as held now.
  virtual bool modifiers_down() = 0;
};

// The synthetic input of the desktop this process runs in. Throws
// std::runtime_error when there is none (no display, no XTest).
std::unique_ptr<SyntheticInput> open_synthetic_input();

}  // namespace sorrelvox::platform
