/*
 * Reduces a Windows language id or a POSIX locale name to "ru" or "en", with "en" for whatever is
 * not recognised.
 */
#include "platform/display_language.h"

namespace sorrelvox::platform {

std::string ui_language_from_langid(std::uint32_t langid) noexcept {
  // The mask drops the region bits: 0x0419 becomes 0x19.
  return (langid & 0x3FFu) == LANG_ID_RUSSIAN ? "ru" : "en";
}

std::string ui_language_from_locale(std::string_view locale) noexcept {
  const std::size_t end = locale.find_first_of("_.@");
  // Without a separator `end` is npos and the whole name is taken, so "ru" passes like
  // "ru_RU.UTF-8".
  const std::string_view language = locale.substr(0, end);
  // Also keeps the two index reads below in range; "C" and an empty name end here.
  if (language.size() != 2) return "en";
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(language[0]) == 'r' && lower(language[1]) == 'u' ? "ru" : "en";
}

std::optional<std::string> messages_locale(const char* lc_all, const char* lc_messages,
                                           const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

}  // namespace sorrelvox::platform
