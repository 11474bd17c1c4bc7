/*
 * Checks how a paste target is matched to an AppRule, what that rule does to the text, and how
 * paste chords are converted to strings and back. Lookup rows pass through both forms of rule_for,
 * so the form taking a Target has to agree with the one taking a process name and a window class.
 * The window class is matched first and exactly, then the process name without regard to case, and
 * DEFAULT_RULE is the answer when neither matches. The folding rows then feed text through
 * prepare_text under terminal and non-terminal rules.
 */
#include "core/insert/apprules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/insert/case_name.h"

namespace sorrelvox {
namespace {

using Opt = std::optional<std::string>;

// An absent name (nullopt) and an empty one ("") are separate inputs here. Both have to count as
// no match, which the rows with an empty class or an empty process check.
struct LookupCase {
  const char* name;
  Opt process;
  Opt window_class;
  AppRule expected;
};

class RuleLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(RuleLookup, ClassFirstThenLowerCasedProcessElseDefault) {
  const auto& c = GetParam();
  EXPECT_EQ(rule_for(c.process, c.window_class), c.expected);
  // Just the two names are set on the Target, so its window handles and flags keep their defaults
  // and must not be needed for the lookup.
  Target target;
  target.process_name = c.process;
  target.window_class = c.window_class;
  EXPECT_EQ(rule_for(target), c.expected);
}

// Several rows make the two names disagree to prove the order. For example, "cmd.exe" with the
// class "CASCADIA_HOSTING_WINDOW_CLASS" yields MODERN_TERMINAL_RULE, while "conhost.exe" with the
// wrongly cased "consolewindowclass" misses on the class and gets LEGACY_CONSOLE_RULE from the
// process.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleLookup,
    testing::Values(
        LookupCase{"no_target", std::nullopt, std::nullopt, DEFAULT_RULE},
        LookupCase{"mixed_case_process", "WindowsTerminal.exe", "SomeHostClass",
                   MODERN_TERMINAL_RULE},
        LookupCase{"class_beats_process", "cmd.exe", "CASCADIA_HOSTING_WINDOW_CLASS",
                   MODERN_TERMINAL_RULE},
        LookupCase{"class_is_case_sensitive", "notepad.exe", "consolewindowclass", DEFAULT_RULE},
        LookupCase{"lower_class_falls_to_process", "conhost.exe", "consolewindowclass",
                   LEGACY_CONSOLE_RULE},
        LookupCase{"console_class", std::nullopt, "ConsoleWindowClass", LEGACY_CONSOLE_RULE},
        LookupCase{"mintty_class", std::nullopt, "mintty", MINTTY_RULE},
        LookupCase{"word_class", std::nullopt, "_WwG", WORD_RULE},
        LookupCase{"word_process", "WINWORD.EXE", std::nullopt, WORD_RULE},
        LookupCase{"putty", "putty.exe", "PuTTY", MODERN_TERMINAL_RULE},
        LookupCase{"empty_class_uses_process", "mintty.exe", "", MINTTY_RULE},
        LookupCase{"empty_process_is_default", "", "Notepad", DEFAULT_RULE},
        LookupCase{"unknown_everything", "notepad.exe", "Notepad", DEFAULT_RULE},
        LookupCase{"xterm_class", "xterm", "XTerm", MINTTY_RULE},
        LookupCase{"urxvt_class", std::nullopt, "URxvt", MINTTY_RULE},
        LookupCase{"gnome_terminal_class", std::nullopt, "Gnome-terminal", MODERN_TERMINAL_RULE},
        LookupCase{"gnome_terminal_truncated_comm", "gnome-terminal-", std::nullopt,
                   MODERN_TERMINAL_RULE},
        LookupCase{"konsole", "konsole", "konsole", MODERN_TERMINAL_RULE},
        LookupCase{"kitty", std::nullopt, "kitty", MODERN_TERMINAL_RULE},
        LookupCase{"alacritty_linux", "alacritty", "Alacritty", MODERN_TERMINAL_RULE},
        LookupCase{"xfce4_terminal", std::nullopt, "Xfce4-terminal", MODERN_TERMINAL_RULE},
        LookupCase{"terminator_process", "terminator", std::nullopt, MODERN_TERMINAL_RULE},
        LookupCase{"tilix", std::nullopt, "Tilix", MODERN_TERMINAL_RULE},
        LookupCase{"st", "st", "st-256color", MODERN_TERMINAL_RULE},
        LookupCase{"browser_is_default", "firefox-esr", "firefox-esr", DEFAULT_RULE}),
    testing_support::CaseName());

TEST(AppRules, TerminalRulesNeverPressEnterAndCannotBeVerified) {
  // A line break pasted into a shell can run a command, so terminal rules must both fold newlines
  // and forbid Enter.
  for (const AppRule& rule : {MODERN_TERMINAL_RULE, MINTTY_RULE, LEGACY_CONSOLE_RULE}) {
    EXPECT_TRUE(rule.newline_to_space);
    EXPECT_FALSE(rule.press_enter_allowed);
    EXPECT_FALSE(rule.verifiable);
    EXPECT_FALSE(rule.background_delivery);
  }
  for (const AppRule& rule : {DEFAULT_RULE, WORD_RULE}) {
    EXPECT_FALSE(rule.newline_to_space);
    EXPECT_TRUE(rule.verifiable);
    EXPECT_EQ(rule.paste, PasteChord::CTRL_V);
  }
}

struct FoldCase {
  const char* name;
  std::string input;
  std::string terminal;
};

class NewlineFolding : public testing::TestWithParam<FoldCase> {};

// Folding depends on the rule: the two terminal rules must give the same folded text, while the
// default and Word rules are compared with the input itself, byte for byte.
TEST_P(NewlineFolding, TerminalsGetBlanksOthersGetTheTextUnchanged) {
  const auto& c = GetParam();
  EXPECT_EQ(prepare_text(c.input, MODERN_TERMINAL_RULE), c.terminal);
  EXPECT_EQ(prepare_text(c.input, LEGACY_CONSOLE_RULE), c.terminal);
  EXPECT_EQ(prepare_text(c.input, DEFAULT_RULE), c.input);
  EXPECT_EQ(prepare_text(c.input, WORD_RULE), c.input);
}

// CR LF counts as one break, but LF CR counts as two, so "a\n\rb" gets two blanks. Existing blanks
// stay: "a  \n  b" has two, gains one for the break and keeps two more, five in total. A trailing
// newline also becomes a blank and is not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewlineFolding,
    testing::Values(FoldCase{"mixed_line_ends", "a\r\nb\nc\rd", "a b c d"},
                    FoldCase{"double_crlf_keeps_two_blanks", "a\r\n\r\nb", "a  b"},
                    FoldCase{"lf_cr_is_two_breaks", "a\n\rb", "a  b"},
                    FoldCase{"blanks_not_collapsed", "a  \n  b", "a     b"},
                    FoldCase{"trailing_newline", "ls -la\n", "ls -la "},
                    FoldCase{"non_ascii_untouched", "привет\r\nмир\t!", "привет мир\t!"},
                    FoldCase{"empty", "", ""}),
    testing_support::CaseName());

TEST(PasteChordNames, RoundTripThroughTheirStableValues) {
  for (auto [chord, text] : {std::pair{PasteChord::CTRL_V, "ctrl_v"},
                             std::pair{PasteChord::CTRL_SHIFT_V, "ctrl_shift_v"},
                             std::pair{PasteChord::SHIFT_INSERT, "shift_insert"}}) {
    EXPECT_EQ(to_string(chord), text);
    EXPECT_EQ(paste_chord_from_string(text), chord);
  }
  // Parsing is exact: a different letter case or an empty string gives nullopt, not a fallback
  // chord.
  EXPECT_EQ(paste_chord_from_string("Ctrl_V"), std::nullopt);
  EXPECT_EQ(paste_chord_from_string(""), std::nullopt);
}

}  // namespace
}  // namespace sorrelvox
