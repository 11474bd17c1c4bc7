#pragma once

// The window chrome's decisions by Windows build number: pure, so they hold
// on any system. Only the platform's chrome calls apply them.

#include <string_view>

namespace sorrelvox::ui {

inline constexpr int WIN11_BUILD = 22000;
inline constexpr int MICA_BUILD = 22621;
inline constexpr int DARK_TITLE_BUILD = 18985;
inline constexpr int DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
inline constexpr int DWMWA_USE_IMMERSIVE_DARK_MODE_OLD = 19;
inline constexpr int DWMWA_SYSTEMBACKDROP_TYPE = 38;
inline constexpr int DWMSBT_MAINWINDOW = 2;
inline constexpr std::string_view FALLBACK_UI_FONT = "Segoe UI";
inline constexpr std::string_view FALLBACK_GLYPH_FONT = "Segoe MDL2 Assets";

constexpr bool is_win11(int build) {
  return build >= WIN11_BUILD;
}
constexpr bool supports_mica(int build) {
  return build >= MICA_BUILD;
}
constexpr int dark_title_attr(int build) {
  return build >= DARK_TITLE_BUILD ? DWMWA_USE_IMMERSIVE_DARK_MODE
                                   : DWMWA_USE_IMMERSIVE_DARK_MODE_OLD;
}
constexpr std::string_view preferred_ui_font(int build) {
  return is_win11(build) ? "Segoe UI Variable" : FALLBACK_UI_FONT;
}
constexpr std::string_view preferred_glyph_font(int build) {
  return is_win11(build) ? "Segoe Fluent Icons" : FALLBACK_GLYPH_FONT;
}

}  // namespace sorrelvox::ui
