#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorrelvox::platform {

// The Windows primary language id of Russian.
inline constexpr std::uint32_t LANG_ID_RUSSIAN = 0x19;

// "ru" when the signed-in user's display language is Russian, for any
// country or region; "en" for every other language and when the system
// cannot be asked. Windows: GetUserDefaultUILanguage; elsewhere the locale
// of messages (LC_ALL, then LC_MESSAGES, then LANG; the first that is set
// and not empty decides). Thread-safe; reads the system on every call.
std::string system_ui_language();

// The rule for a Windows language id: its low 10 bits are the primary
// language. Pure.
std::string ui_language_from_langid(std::uint32_t langid) noexcept;

// The rule for a POSIX locale name ("ru_RU.UTF-8", "ru", "en_US@euro"): the
// language part before '_', '.' or '@', compared in lower case. Pure.
std::string ui_language_from_locale(std::string_view locale) noexcept;

// The POSIX locale of messages as the environment variables give it:
// the first of `lc_all`, `lc_messages`, `lang` that is set and not empty.
std::optional<std::string> messages_locale(const char* lc_all, const char* lc_messages,
                                           const char* lang);

}  // namespace sorrelvox::platform
