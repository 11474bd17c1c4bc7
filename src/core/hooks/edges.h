#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "core/hooks/binding.h"
#include "core/hooks/code_set.h"
#include "core/hooks/snapshot.h"

namespace sorrelvox {

// What an edge reports. The string values ("press", "double_esc", ...) are
// the kinds the hook thread hands on.
enum class EdgeEvent : std::uint8_t {
  PRESS,           // the hold action's key went down
  RELEASE,         // ... and up
  ACTION,          // a one-shot action fired
  ESC,             // a single Esc
  DOUBLE_ESC,      // the second of two Esc presses within ESC_WINDOW_MS
  CAPTURE,         // a key pressed while hotkey capture is on
  CAPTURE_CANCEL,  // Esc pressed while hotkey capture is on
};

inline constexpr EdgeEvent EDGE_EVENTS[] = {
    EdgeEvent::PRESS,      EdgeEvent::RELEASE, EdgeEvent::ACTION,         EdgeEvent::ESC,
    EdgeEvent::DOUBLE_ESC, EdgeEvent::CAPTURE, EdgeEvent::CAPTURE_CANCEL,
};

std::string_view to_string(EdgeEvent event) noexcept;
std::optional<EdgeEvent> edge_event_from_string(std::string_view name) noexcept;

// Two Esc presses at most this far apart are a double Esc.
inline constexpr std::uint32_t ESC_WINDOW_MS = 400;

// The answer for one edge. Trivially copyable: building it allocates nothing.
struct EdgeDecision {
  bool suppress = false;  // swallow the edge
  std::optional<EdgeEvent> event;
  KeyCode code = 0;
  std::optional<Action> action;
  int mods = 0;           // the modifier mask the decision used
  bool disguise = false;  // inject the disguise keystroke after reporting
  bool operator==(const EdgeDecision&) const = default;
};

// The modifier bit a modifier key stands for; 0 for any other code.
constexpr int modifier_bit_for_vk(KeyCode code) noexcept {
  switch (code) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
      return MOD_SHIFT;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      return MOD_CTRL;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      return MOD_ALT;
    case VK_LWIN:
    case VK_RWIN:
      return MOD_WIN;
    default:
      return 0;
  }
}

// Whether swallowing `code` pressed with `mods` would leave Windows acting on
// a lone modifier (Win opens the Start menu, a lone Alt the menu bar).
bool needs_disguise(KeyCode code, int mods) noexcept;

// Decides, for every key or button edge the hook routes here, whether to
// swallow it and what to report. A release is swallowed exactly when its
// press was, whatever changed in between.
//
// Owned and touched by the hook thread only. Its state is fixed-size and
// on_edge takes no lock, allocates nothing and makes no system call, so it
// can run inside a low-level hook callback. It outlives hook reinstalls, so
// a press before one still pairs with its release after it.
class EdgeLogic {
 public:
  // `already_down`: codes held when the logic is created. Their releases
  // pass silently. A held key's auto-repeat is judged as a fresh press but
  // never swallowed, because its first press already reached the
  // application; a held button's next press pairs normally.
  explicit EdgeLogic(std::span<const KeyCode> already_down = {}) noexcept;
  EdgeLogic(std::initializer_list<KeyCode> already_down) noexcept
      : EdgeLogic(std::span<const KeyCode>(already_down.begin(), already_down.size())) {}

  // Whether the logic holds state for `code`. The hook routes an edge here
  // when its code is bound OR tracked (or is Esc, or capture is on), so a
  // release still pairs after its binding went away.
  bool tracks(KeyCode code) const noexcept;

  // Whether swallowing `code` pressed with `mods` would leave a lone modifier.
  static bool needs_disguise(KeyCode code, int mods) noexcept {
    return ::sorrelvox::needs_disguise(code, mods);
  }

  // `now_ms` is the edge's own 32-bit millisecond tick (it wraps); `mods`
  // the modifier mask read at press time, 0 when not read.
  EdgeDecision on_edge(KeyCode code, bool pressed, std::uint32_t now_ms,
                       const HookSnapshot& snapshot, int mods) noexcept;

 private:
  static constexpr std::uint8_t NO_ACTION = 0xFF;

  EdgeDecision on_esc(bool pressed, std::uint32_t now_ms, const HookSnapshot& snapshot) noexcept;
  EdgeDecision on_press(KeyCode code, const HookSnapshot& snapshot, int mods) noexcept;
  EdgeDecision on_release(KeyCode code) noexcept;
  int held_modifiers_except(KeyCode code) const noexcept;

  CodeSet suppressed_down_;
  CodeSet foreign_down_;
  CodeSet keys_down_;
  // Per code slot: the hold action a "press" was reported for, or NO_ACTION.
  std::array<std::uint8_t, CodeSet::SLOT_COUNT> press_action_;
  std::optional<std::uint32_t> last_esc_ms_;
};

}  // namespace sorrelvox
