#pragma once

// Interface strings: every text a user reads, found by a stable dotted key in
// the table of the current language. Shared by the core and the interface.
//
//   t("tray.offline", {{"waiting", 3}})
//   t("wizard.test.body", {{"key", "Ctrl + Alt + D"}})   // "key" is an ordinary name
//
// Thread-safe without locks: the tables never change, and the current
// language is one atomically replaced value.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/params.h"

namespace sorrelvox::i18n {

// The table codes, in order; Russian first.
inline constexpr std::array<std::string_view, 2> LANGUAGES = {"ru", "en"};

// In effect when a process starts, and the fallback table of every lookup.
inline constexpr std::string_view DEFAULT_LANGUAGE = "ru";

// The code in effect: "ru" or "en".
std::string_view current_language();

// Makes `language` current when it is one of LANGUAGES; anything else (no
// value, "auto", an unknown code) leaves the current language as it was.
// Returns the code in effect after the call. Never fails.
std::string_view set_language(std::optional<std::string_view> language);

// The text for `key` in the current language with `values` put into its
// placeholders (rules in i18n/lookup.h). Never fails, and never returns an
// empty text for a key that either table holds.
std::string t(std::string_view key, const Params& values = {});

}  // namespace sorrelvox::i18n
