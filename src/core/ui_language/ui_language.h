#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sorrelvox {

// The values the `ui_language` setting may take.
inline constexpr std::string_view UI_LANGUAGE_SETTINGS[] = {"auto", "ru", "en"};
// The languages with string tables, and the default one.
inline constexpr std::string_view DEFAULT_UI_LANGUAGE = "ru";

// The language the interface speaks for a setting: "ru" and "en" are
// themselves; "auto" asks `system_language` (only then); anything else (an
// unknown code, null, a number) is "ru". Pure apart from that one call.
std::string resolve_ui_language_value(const nlohmann::json& setting,
                                      const std::function<std::string()>& system_language);
// The same for a setting that is known to be a text.
std::string resolve_ui_language(std::string_view setting,
                                const std::function<std::string()>& system_language);

// The same, asking the system's display language for "auto".
std::string resolve_ui_language(std::string_view setting);

}  // namespace sorrelvox
