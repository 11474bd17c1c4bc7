#pragma once

// Draws the tray icon of one state into 32 x 32 pixels, so that every
// backend shows the same picture: a microphone outline in the taskbar's
// glyph colour, and the state's mark in the lower right corner. Pure.

#include <array>
#include <cstdint>

#include "core/tray/tray_state.h"

namespace sorrelvox {

inline constexpr int TRAY_ICON_SIZE_PX = 32;

// Top-down rows, each pixel 0xAARRGGBB (the layout of a 32-bit top-down DIB
// section, and of the icon pixmaps of the freedesktop tray protocols).
struct TrayIconPixels {
  std::array<std::uint32_t, TRAY_ICON_SIZE_PX * TRAY_ICON_SIZE_PX> argb{};

  std::uint32_t at(int x, int y) const {
    return argb[static_cast<std::size_t>(y * TRAY_ICON_SIZE_PX + x)];
  }
};

// Glyph colours (0xRRGGBB) on a light and on a dark taskbar.
inline constexpr std::uint32_t TRAY_GLYPH_ON_LIGHT_RGB = 0x202020;
inline constexpr std::uint32_t TRAY_GLYPH_ON_DARK_RGB = 0xF5F5F5;
// Alpha of drawn pixels: dimmed looks (stopped, offline) and the others.
inline constexpr std::uint8_t TRAY_DIMMED_ALPHA = 96;
inline constexpr std::uint8_t TRAY_FULL_ALPHA = 255;

// The mark's colour (0xRRGGBB) of a state; 0 for IDLE, which has none.
std::uint32_t tray_mark_rgb(TrayState state);

TrayIconPixels draw_tray_icon(TrayState state, bool light_taskbar);

}  // namespace sorrelvox
