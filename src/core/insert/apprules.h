#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/machine/target.h"

namespace sorrelvox {

// The keystroke that pastes into an application.
enum class PasteChord { CTRL_V, CTRL_SHIFT_V, SHIFT_INSERT };

// "ctrl_v", "ctrl_shift_v", "shift_insert".
std::string_view to_string(PasteChord chord);
std::optional<PasteChord> paste_chord_from_string(std::string_view value);

// How text is delivered into one kind of application.
struct AppRule {
  PasteChord paste;
  // Newlines become blanks before the clipboard write: a newline pasted into
  // a live shell runs the command.
  bool newline_to_space;
  bool press_enter_allowed;
  bool background_delivery;
  // Whether the accessibility layer can confirm a paste; terminals draw
  // their own screen and never can.
  bool verifiable = true;
  bool operator==(const AppRule&) const = default;
};

inline constexpr AppRule DEFAULT_RULE{PasteChord::CTRL_V, false, true, false, true};
inline constexpr AppRule MODERN_TERMINAL_RULE{PasteChord::CTRL_SHIFT_V, true, false, false, false};
inline constexpr AppRule MINTTY_RULE{PasteChord::SHIFT_INSERT, true, false, false, false};
inline constexpr AppRule LEGACY_CONSOLE_RULE{PasteChord::CTRL_V, true, false, false, false};
inline constexpr AppRule WORD_RULE{PasteChord::CTRL_V, false, true, false, true};

// The rule for a target: by exact window class first, then by the
// lower-cased process name, else the default rule. Either may be absent.
AppRule rule_for(const std::optional<std::string>& process_name,
                 const std::optional<std::string>& window_class);
AppRule rule_for(const Target& target);

// The text as it is written to the clipboard (and looked for afterwards):
// with `newline_to_space`, every CR LF, then LF, then CR becomes one blank.
std::string prepare_text(std::string_view text, const AppRule& rule);

}  // namespace sorrelvox
