/*
 * Decides which language the interface speaks. The JSON overload filters out values that are not
 * text, the two-argument overload holds the rule, and the one-argument overload supplies the
 * platform's display language as the source for "auto".
 */
#include "core/ui_language/ui_language.h"

#include "platform/display_language.h"

namespace sorrelvox {

std::string resolve_ui_language(std::string_view setting,
                                const std::function<std::string()>& system_language) {
  if (setting == "ru" || setting == "en") return std::string(setting);
  // With no callback to ask, "auto" gives "en" and not DEFAULT_UI_LANGUAGE; a callback's answer is
  // returned unchecked.
  if (setting == "auto") return system_language ? system_language() : "en";
  return std::string(DEFAULT_UI_LANGUAGE);
}

std::string resolve_ui_language_value(const nlohmann::json& setting,
                                      const std::function<std::string()>& system_language) {
  if (!setting.is_string()) return std::string(DEFAULT_UI_LANGUAGE);
  return resolve_ui_language(std::string_view(setting.get_ref<const std::string&>()),
                             system_language);
}

std::string resolve_ui_language(std::string_view setting) {
  return resolve_ui_language(setting, [] { return platform::system_ui_language(); });
}

}  // namespace sorrelvox
