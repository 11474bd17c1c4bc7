/*
 * Scales the square tray picture to the icon's size, and prepares single pixels for an opaque
 * background or an ARGB visual. Each target pixel averages a box of source pixels, and the area
 * outside the centred square stays transparent. The two pixel functions expect straight alpha, as
 * fit_tray_pixels returns it.
 */
#include "platform/linux/tray_pixels_x11.h"

#include <algorithm>

namespace sorrelvox::platform::linux_shell {

namespace {

constexpr int SOURCE = 32;

std::uint32_t channel(std::uint32_t pixel, int shift) {
  return (pixel >> shift) & 0xFFu;
}

}  // namespace

std::vector<std::uint32_t> fit_tray_pixels(const TrayPixels& source, int width, int height) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(std::max(width, 0) * std::max(height, 0)),
                                 0);
  const int side = std::min(width, height);
  if (side <= 0) return out;
  const int left = (width - side) / 2;
  const int top = (height - side) / 2;
  for (int y = 0; y < side; ++y) {
    const int y0 = y * SOURCE / side;
    // At least one source row per target row, also when enlarging. At side 24, row 1 takes source
    // row 1 and row 2 takes rows 2 and 3.
    const int y1 = std::max(y0 + 1, (y + 1) * SOURCE / side);
    for (int x = 0; x < side; ++x) {
      const int x0 = x * SOURCE / side;
      const int x1 = std::max(x0 + 1, (x + 1) * SOURCE / side);
      std::uint64_t a = 0, r = 0, g = 0, b = 0, count = 0;
      for (int sy = y0; sy < y1 && sy < SOURCE; ++sy) {
        for (int sx = x0; sx < x1 && sx < SOURCE; ++sx) {
          const std::uint32_t p = source[static_cast<std::size_t>(sy * SOURCE + sx)];
          const std::uint32_t pa = channel(p, 24);
          a += pa;
          // Weighting by alpha keeps clear pixels from tinting the colour: one opaque red and
          // three clear pixels give alpha 255 / 4 = 63 and red still 255.
          r += channel(p, 16) * pa;
          g += channel(p, 8) * pa;
          b += channel(p, 0) * pa;
          ++count;
        }
      }
      std::uint32_t pixel = 0;
      if (a > 0) {
        pixel = static_cast<std::uint32_t>(a / count) << 24 |
                static_cast<std::uint32_t>(r / a) << 16 | static_cast<std::uint32_t>(g / a) << 8 |
                static_cast<std::uint32_t>(b / a);
      }
      out[static_cast<std::size_t>((top + y) * width + left + x)] = pixel;
    }
  }
  return out;
}

std::uint32_t blend_over(std::uint32_t over, std::uint32_t under) {
  const std::uint32_t a = channel(over, 24);
  std::uint32_t out = 0;
  for (const int shift : {16, 8, 0}) {
    // Adding 127 rounds to nearest: 200 over 101 at alpha 128 gives (38427 + 127) / 255 = 151, not
    // 150.
    const std::uint32_t mixed =
        (channel(over, shift) * a + channel(under, shift) * (255 - a) + 127) / 255;
    out |= mixed << shift;
  }
  return out;
}

std::uint32_t premultiplied(std::uint32_t argb) {
  const std::uint32_t a = channel(argb, 24);
  std::uint32_t out = a << 24;
  for (const int shift : {16, 8, 0})
    out |= ((channel(argb, shift) * a + 127) / 255) << shift;
  return out;
}

}  // namespace sorrelvox::platform::linux_shell
