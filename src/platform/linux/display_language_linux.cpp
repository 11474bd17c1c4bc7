/*
 * Derives the interface language from the locale variables, with "en" when messages_locale finds
 * no locale.
 */
#include <cstdlib>

#include "platform/display_language.h"

namespace sorrelvox::platform {

std::string system_ui_language() {
  const auto locale =
      messages_locale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  return locale ? ui_language_from_locale(*locale) : "en";
}

}  // namespace sorrelvox::platform
