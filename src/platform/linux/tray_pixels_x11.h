#pragma once

// Fitting the 32 x 32 tray picture into the size the tray gives the icon,
// and laying it over the tray's background. Pure.

#include <cstdint>
#include <vector>

#include "platform/tray_host.h"

namespace sorrelvox::platform::linux_shell {

// The picture scaled to width x height (area averaging, alpha-weighted),
// centred and kept square; 0xAARRGGBB, not premultiplied.
std::vector<std::uint32_t> fit_tray_pixels(const TrayPixels& source, int width, int height);

// `over` (0xAARRGGBB) laid on the opaque `under` (0xRRGGBB): 0xRRGGBB.
std::uint32_t blend_over(std::uint32_t over, std::uint32_t under);

// The same pixel premultiplied by its alpha, for a 32-bit ARGB visual.
std::uint32_t premultiplied(std::uint32_t argb);

}  // namespace sorrelvox::platform::linux_shell
