/*
 * Draws the tray icon for a state in memory, as ARGB pixels. `draw_tray_icon` strokes the
 * microphone in a colour that suits the taskbar, paints the state's mark over it, and has `finish`
 * add one alpha to the painted pixels. Curves become point lists from `append_arc`, which `stroke`
 * paints segment by segment. Later paint replaces earlier paint without blending, so the mark must
 * come after the microphone.
 */
#include "core/tray/tray_icon_pixels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace sorrelvox {

namespace {

// Shapes follow the drawing calls of a GDI device context: a pixel's centre
// sits on its integer coordinates, rectangles exclude their right and bottom
// edges, and wide solid pens are centred on the path with round ends.

struct Point {
  double x;
  double y;
};

using Path = std::vector<Point>;

constexpr int SIZE = TRAY_ICON_SIZE_PX;
// A full circle gets steps of 7.5 degrees, and a shorter arc proportionally finer ones.
constexpr int ARC_STEPS = 48;

class Canvas {
 public:
  void stroke(const Path& path, double width, std::uint32_t rgb) {
    const double reach = width / 2.0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      segment(path[i], path[i + 1], reach, rgb);
    }
    // One point makes no segment in the loop above; a zero-length one paints it as a round dot.
    if (path.size() == 1) segment(path[0], path[0], reach, rgb);
  }

  void fill_ellipse(double left, double top, double right, double bottom, std::uint32_t rgb) {
    // The right and bottom edges are excluded, hence the -1: a box from 20 to 32 has its centre at
    // 25.5 and radius 6, and fills columns 20 to 31.
    const double cx = (left + right - 1) / 2.0;
    const double cy = (top + bottom - 1) / 2.0;
    const double rx = (right - left) / 2.0;
    const double ry = (bottom - top) / 2.0;
    for (int y = 0; y < SIZE; ++y) {
      for (int x = 0; x < SIZE; ++x) {
        const double dx = (x - cx) / rx;
        const double dy = (y - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) put(x, y, rgb);
      }
    }
  }

  TrayIconPixels finish(std::uint8_t alpha) const {
    TrayIconPixels out;
    for (std::size_t i = 0; i < rgb_.size(); ++i) {
      const std::uint32_t colour = rgb_[i] & 0xFFFFFFu;
      // Colour 0 marks an unpainted pixel and stays fully transparent, so pure black cannot be
      // drawn. The colour is not scaled by the alpha: 0xE81123 at alpha 0xFF becomes 0xFFE81123.
      out.argb[i] = colour == 0 ? 0u : (std::uint32_t{alpha} << 24) | colour;
    }
    return out;
  }

 private:
  void put(int x, int y, std::uint32_t rgb) {
    // `segment` does not clip its box to the canvas, so this check is what keeps writes inside the
    // array.
    if (x < 0 || y < 0 || x >= SIZE || y >= SIZE) return;
    rgb_[static_cast<std::size_t>(y * SIZE + x)] = rgb;
  }

  void segment(Point a, Point b, double reach, std::uint32_t rgb) {
    // The box only bounds the search; the distance test below decides which pixels are painted.
    const int x0 = static_cast<int>(std::floor(std::min(a.x, b.x) - reach));
    const int x1 = static_cast<int>(std::ceil(std::max(a.x, b.x) + reach));
    const int y0 = static_cast<int>(std::floor(std::min(a.y, b.y) - reach));
    const int y1 = static_cast<int>(std::ceil(std::max(a.y, b.y) + reach));
    const double vx = b.x - a.x;
    const double vy = b.y - a.y;
    const double length2 = vx * vx + vy * vy;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        // `t` is the place of the nearest point along the segment, 0 at `a` and 1 at `b`. The
        // zero-length case avoids a division by zero.
        double t = length2 == 0 ? 0 : ((x - a.x) * vx + (y - a.y) * vy) / length2;
        // Clamping measures from the end point beyond either end, which gives the round caps: a
        // 3-pixel pen from (16, 24) to (16, 28) paints rows 23 to 29.
        t = std::clamp(t, 0.0, 1.0);
        const double dx = x - (a.x + t * vx);
        const double dy = y - (a.y + t * vy);
        // A hair's tolerance, so a 3-pixel pen covers exactly three columns.
        if (dx * dx + dy * dy <= reach * reach + 1e-9) put(x, y, rgb);
      }
    }
  }

  std::array<std::uint32_t, SIZE * SIZE> rgb_{};
};

// Points of the elliptic arc inscribed in a bounding box, from angle `from`
// to `to` (radians, counter-clockwise as seen on the screen, y down).
void append_arc(Path& path, double left, double top, double right, double bottom, double from,
                double to) {
  const double cx = (left + right - 1) / 2.0;
  const double cy = (top + bottom - 1) / 2.0;
  // Half a pixel less than in `fill_ellipse`, because the path runs through the centres of the
  // outermost pixels: a box from 20 to 32 gives radius 5.5 and x from 20 to 31.
  const double rx = (right - left - 1) / 2.0;
  const double ry = (bottom - top - 1) / 2.0;
  // Keeps the sweep counter-clockwise; equal angles become a full turn.
  while (to <= from)
    to += 2 * std::numbers::pi;
  for (int i = 0; i <= ARC_STEPS; ++i) {
    const double angle = from + (to - from) * i / ARC_STEPS;
    path.push_back({cx + rx * std::cos(angle), cy - ry * std::sin(angle)});
  }
}

// The angle of the radial from the box's centre through (x, y), screen
// counter-clockwise.
double radial(double left, double top, double right, double bottom, double x, double y) {
  const double cx = (left + right - 1) / 2.0;
  const double cy = (top + bottom - 1) / 2.0;
  // Screen y grows downwards, so it is subtracted from the centre to make upward angles positive.
  return std::atan2(cy - y, x - cx);
}

// RoundRect's outline: four quarter ellipses of the corner size joined by
// the straight edges.
Path round_rect(double left, double top, double right, double bottom, double corner) {
  const double r = corner;
  const double pi = std::numbers::pi;
  Path path;
  // The corners must follow one another counter-clockwise, since `stroke` joins the end of one arc
  // to the start of the next and so draws the straight edges.
  append_arc(path, right - r, top, right, top + r, 0, pi / 2);
  append_arc(path, left, top, left + r, top + r, pi / 2, pi);
  append_arc(path, left, bottom - r, left + r, bottom, pi, 3 * pi / 2);
  append_arc(path, right - r, bottom - r, right, bottom, 3 * pi / 2, 2 * pi);
  // Closes the outline with the right-hand edge.
  path.push_back(path.front());
  return path;
}

void draw_microphone(Canvas& canvas, std::uint32_t glyph) {
  canvas.stroke(round_rect(11, 2, 21, 18, 9), 3, glyph);
  Path holder;
  // The radials give about -151 and -27 degrees, so the arc passes through -90, the bottom of the
  // box, and forms a cradle open at the top.
  append_arc(holder, 7, 6, 25, 24, radial(7, 6, 25, 24, 2, 22), radial(7, 6, 25, 24, 30, 22));
  canvas.stroke(holder, 3, glyph);
  canvas.stroke({{16, 24}, {16, 28}}, 3, glyph);
  canvas.stroke({{10, 29}, {22, 29}}, 3, glyph);
}

void draw_mark(Canvas& canvas, TrayState state) {
  const std::uint32_t colour = tray_mark_rgb(state);
  switch (state) {
    case TrayState::IDLE:
      return;
    case TrayState::STOPPED:
      canvas.stroke({{22, 20}, {22, 31}}, 3, colour);
      canvas.stroke({{28, 20}, {28, 31}}, 3, colour);
      return;
    case TrayState::ERROR:
      canvas.stroke({{20, 19}, {31, 30}}, 4, colour);
      canvas.stroke({{31, 19}, {20, 30}}, 4, colour);
      return;
    case TrayState::OFFLINE: {
      Path ring;
      // The sweep of 2 pi ends where it began, so the ring needs no closing point.
      append_arc(ring, 20, 19, 32, 31, 0, 2 * std::numbers::pi);
      canvas.stroke(ring, 1, colour);
      return;
    }
    case TrayState::RECORDING:
    case TrayState::TRANSCRIBING:
    case TrayState::QUEUE:
      canvas.fill_ellipse(20, 19, 32, 31, colour);
      return;
  }
}

}  // namespace

std::uint32_t tray_mark_rgb(TrayState state) {
  switch (state) {
    case TrayState::IDLE:
      return 0;
    case TrayState::RECORDING:
      return 0xE81123;
    case TrayState::TRANSCRIBING:
      return 0x0078D7;
    case TrayState::QUEUE:
      return 0xD9A521;
    case TrayState::OFFLINE:
    case TrayState::STOPPED:
      return 0x767676;
    case TrayState::ERROR:
      return 0xC42B1C;
  }
  // Reached only by a value outside the enumerators above.
  return 0;
}

TrayIconPixels draw_tray_icon(TrayState state, bool light_taskbar) {
  Canvas canvas;
  draw_microphone(canvas, light_taskbar ? TRAY_GLYPH_ON_LIGHT_RGB : TRAY_GLYPH_ON_DARK_RGB);
  draw_mark(canvas, state);
  // The alpha applies to the whole icon, so the microphone fades together with the mark.
  const bool dimmed = state == TrayState::STOPPED || state == TrayState::OFFLINE;
  return canvas.finish(dimmed ? TRAY_DIMMED_ALPHA : TRAY_FULL_ALPHA);
}

}  // namespace sorrelvox
