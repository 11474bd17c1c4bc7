/*
 * Decides how text goes into a given window and shapes the text to suit. rule_for looks up the
 * window class, then the process name, and ends at the default rule; prepare_text then applies
 * that rule's newline setting. The tables point at shared rules, and callers receive a copy. Chord
 * names convert in both directions through a single switch.
 */
#include "core/insert/apprules.h"

#include <array>
#include <utility>

#include "unicode/ascii.h"

namespace sorrelvox {
namespace {

using Entry = std::pair<std::string_view, const AppRule*>;

// Window classes, compared exactly. On X11 this is the class part of
// WM_CLASS, which for most terminals stays the same whoever launched them.
constexpr std::array CLASS_RULES{
    // Windows
    Entry{"CASCADIA_HOSTING_WINDOW_CLASS", &MODERN_TERMINAL_RULE},
    Entry{"ConsoleWindowClass", &LEGACY_CONSOLE_RULE},
    Entry{"mintty", &MINTTY_RULE},
    Entry{"_WwG", &WORD_RULE},
    // X11 terminals that paste the clipboard with Ctrl+Shift+V
    Entry{"Gnome-terminal", &MODERN_TERMINAL_RULE},
    Entry{"konsole", &MODERN_TERMINAL_RULE},
    Entry{"kitty", &MODERN_TERMINAL_RULE},
    Entry{"Alacritty", &MODERN_TERMINAL_RULE},
    Entry{"Xfce4-terminal", &MODERN_TERMINAL_RULE},
    Entry{"Terminator", &MODERN_TERMINAL_RULE},
    Entry{"Tilix", &MODERN_TERMINAL_RULE},
    Entry{"Mate-terminal", &MODERN_TERMINAL_RULE},
    Entry{"Lxterminal", &MODERN_TERMINAL_RULE},
    Entry{"qterminal", &MODERN_TERMINAL_RULE},
    Entry{"org.wezfurlong.wezterm", &MODERN_TERMINAL_RULE},
    Entry{"foot", &MODERN_TERMINAL_RULE},
    Entry{"st-256color", &MODERN_TERMINAL_RULE},
    Entry{"St", &MODERN_TERMINAL_RULE},
    Entry{"Guake", &MODERN_TERMINAL_RULE},
    Entry{"Tilda", &MODERN_TERMINAL_RULE},
    Entry{"Terminology", &MODERN_TERMINAL_RULE},
    Entry{"Sakura", &MODERN_TERMINAL_RULE},
    // X11 terminals whose own paste key is Shift+Insert
    Entry{"XTerm", &MINTTY_RULE},
    Entry{"UXTerm", &MINTTY_RULE},
    Entry{"URxvt", &MINTTY_RULE},
    Entry{"Rxvt", &MINTTY_RULE},
};

// Process image names, lower-cased.
constexpr std::array PROCESS_RULES{
    // Windows
    Entry{"windowsterminal.exe", &MODERN_TERMINAL_RULE},
    Entry{"alacritty.exe", &MODERN_TERMINAL_RULE},
    Entry{"putty.exe", &MODERN_TERMINAL_RULE},
    Entry{"mintty.exe", &MINTTY_RULE},
    Entry{"cmd.exe", &LEGACY_CONSOLE_RULE},
    Entry{"conhost.exe", &LEGACY_CONSOLE_RULE},
    Entry{"winword.exe", &WORD_RULE},
    // Linux
    Entry{"gnome-terminal-server", &MODERN_TERMINAL_RULE},
    Entry{"gnome-terminal-", &MODERN_TERMINAL_RULE},  // /proc comm keeps 15 bytes
    Entry{"konsole", &MODERN_TERMINAL_RULE},
    Entry{"kitty", &MODERN_TERMINAL_RULE},
    Entry{"alacritty", &MODERN_TERMINAL_RULE},
    Entry{"xfce4-terminal", &MODERN_TERMINAL_RULE},
    Entry{"terminator", &MODERN_TERMINAL_RULE},
    Entry{"tilix", &MODERN_TERMINAL_RULE},
    Entry{"mate-terminal", &MODERN_TERMINAL_RULE},
    Entry{"lxterminal", &MODERN_TERMINAL_RULE},
    Entry{"qterminal", &MODERN_TERMINAL_RULE},
    Entry{"wezterm-gui", &MODERN_TERMINAL_RULE},
    Entry{"foot", &MODERN_TERMINAL_RULE},
    Entry{"st", &MODERN_TERMINAL_RULE},
    Entry{"guake", &MODERN_TERMINAL_RULE},
    Entry{"tilda", &MODERN_TERMINAL_RULE},
    Entry{"terminology", &MODERN_TERMINAL_RULE},
    Entry{"sakura", &MODERN_TERMINAL_RULE},
    Entry{"xterm", &MINTTY_RULE},
    Entry{"uxterm", &MINTTY_RULE},
    Entry{"urxvt", &MINTTY_RULE},
    Entry{"urxvtd", &MINTTY_RULE},
    Entry{"rxvt", &MINTTY_RULE},
};

// Exact, case-sensitive comparison in table order, where the first match wins. Null means no
// entry, which lets the caller move on to its next source.
template <std::size_t N>
const AppRule* find(const std::array<Entry, N>& table, std::string_view key) {
  for (const auto& [name, rule] : table) {
    if (name == key) return rule;
  }
  return nullptr;
}

}  // namespace

std::string_view to_string(PasteChord chord) {
  switch (chord) {
    case PasteChord::CTRL_V:
      return "ctrl_v";
    case PasteChord::CTRL_SHIFT_V:
      return "ctrl_shift_v";
    case PasteChord::SHIFT_INSERT:
      return "shift_insert";
  }
  // Reached only by a value outside the enumerators; it is then named as the plain paste chord.
  return "ctrl_v";
}

std::optional<PasteChord> paste_chord_from_string(std::string_view value) {
  // Searching through to_string keeps the spellings in one place, but a new chord must be added to
  // this list too or its name will not parse. Case matters: "Ctrl_V" gives nullopt.
  for (PasteChord chord :
       {PasteChord::CTRL_V, PasteChord::CTRL_SHIFT_V, PasteChord::SHIFT_INSERT}) {
    if (to_string(chord) == value) return chord;
  }
  return std::nullopt;
}

AppRule rule_for(const std::optional<std::string>& process_name,
                 const std::optional<std::string>& window_class) {
  // The class outranks the process: a window of class "mintty" owned by cmd.exe gets MINTTY_RULE.
  // An absent, empty or unknown class does not end the search, it only passes it to the process
  // name.
  if (window_class && !window_class->empty()) {
    if (const AppRule* rule = find(CLASS_RULES, *window_class)) return *rule;
  }
  if (process_name && !process_name->empty()) {
    // The name is lowered before the lookup, so "WINWORD.EXE" finds "winword.exe". A key with a
    // capital letter in PROCESS_RULES could therefore never match.
    if (const AppRule* rule = find(PROCESS_RULES, unicode::ascii_lower(*process_name)))
      return *rule;
  }
  return DEFAULT_RULE;
}

AppRule rule_for(const Target& target) {
  return rule_for(target.process_name, target.window_class);
}

std::string prepare_text(std::string_view text, const AppRule& rule) {
  if (!rule.newline_to_space) return std::string(text);
  std::string out;
  // Each step writes one byte for one or two read, so the result never outgrows this reservation.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The pair is tested before the single characters so that a CR LF line end becomes one space,
    // not two; two LFs in a row still give two spaces. The length check keeps a CR at the very end
    // from reading past the text, and the next branch turns it into a space.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back(' ');
      ++i;
    } else if (c == '\r' || c == '\n') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace sorrelvox
