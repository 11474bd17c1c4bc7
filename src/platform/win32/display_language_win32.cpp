#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/display_language.h"

namespace sorrelvox::platform {

std::string system_ui_language() {
  // The call has no failure return; 0 is no language at all.
  const LANGID id = GetUserDefaultUILanguage();
  return id == 0 ? "en" : ui_language_from_langid(id);
}

}  // namespace sorrelvox::platform
