#pragma once

// The looks of the status pill and the surface the controller drives it
// through. The pill's labels are fixed texts, not taken from the string
// tables: they do not change with the program language.

#include <cstdint>
#include <string_view>

namespace sorrelvox::ui {

enum class PlashkaLook { RECORDING, TRANSCRIBING };

// "recording" or "transcribing".
std::string_view to_string(PlashkaLook look);

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The accent colour of the look's lead mark.
Rgb accent_of(PlashkaLook look);
// The look's fixed label.
std::string_view label_of(PlashkaLook look);

inline constexpr int PILL_WIDTH = 210;
inline constexpr int PILL_HEIGHT = 46;
inline constexpr int PILL_PADDING_LEFT = 18;
inline constexpr int PILL_LEAD_GAP = 9;
inline constexpr int PILL_BOTTOM_GAP = 90;
inline constexpr int PILL_ALPHA = 240;
inline constexpr int PILL_FONT_POINTS = 11;
inline constexpr int PILL_DOT_RADIUS = 5;
inline constexpr Rgb PILL_FILL{24, 24, 26};
inline constexpr Rgb PILL_TEXT{255, 255, 255};

struct PillPosition {
  int x, y;
  bool operator==(const PillPosition&) const = default;
};

// The pill's top-left corner on a primary display of the given full size:
// centred horizontally, its bottom edge 90 px above the display's bottom.
PillPosition pill_position(int display_width, int display_height);

// What the controller needs of the pill. GUI thread only.
class PillSurface {
 public:
  virtual ~PillSurface() = default;
  // Places the pill again, repaints it in `look` and shows it without
  // activating it; repeated calls repaint and re-place it.
  virtual void show(PlashkaLook look) = 0;
  virtual void hide() = 0;
};

}  // namespace sorrelvox::ui
