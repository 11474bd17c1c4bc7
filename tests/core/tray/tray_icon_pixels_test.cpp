/*
 * Draws the tray icon for its states and taskbar shades and checks single pixels, colours and
 * transparency. Each image is a microphone glyph in the taskbar's contrasting colour, with a
 * coloured mark in the lower right corner for states other than idle. Pixels are 0xAARRGGBB
 * values, and zero means nothing was drawn. The coordinates are fixed, so a change to the shape
 * means changing the probes as well.
 */
#include "core/tray/tray_icon_pixels.h"

#include <gtest/gtest.h>

#include <set>

namespace sorrelvox {
namespace {

// Drops the alpha byte, so that colours can be compared between dimmed and full icons.
constexpr std::uint32_t rgb_of(std::uint32_t argb) {
  return argb & 0xFFFFFFu;
}
constexpr std::uint32_t alpha_of(std::uint32_t argb) {
  return argb >> 24;
}

// The states expected at the reduced alpha; it applies to the whole icon, glyph and mark alike.
bool dimmed(TrayState state) {
  return state == TrayState::STOPPED || state == TrayState::OFFLINE;
}

TEST(TrayIconPixels, DrawnPixelsCarryTheLooksAlphaAndUndrawnOnesNone) {
  for (const bool light : {true, false}) {
    for (const TrayState state : TRAY_STATES) {
      const TrayIconPixels icon = draw_tray_icon(state, light);
      int drawn = 0;
      for (const std::uint32_t pixel : icon.argb) {
        // No colour means undrawn, and then alpha must be zero too. A look therefore cannot use
        // pure black, which would be taken for an empty pixel.
        if (rgb_of(pixel) == 0) {
          EXPECT_EQ(pixel, 0u);
          continue;
        }
        ++drawn;
        EXPECT_EQ(alpha_of(pixel), dimmed(state) ? TRAY_DIMMED_ALPHA : TRAY_FULL_ALPHA)
            << to_string(state);
      }
      // Loose bounds that catch an image left nearly blank or filled over.
      EXPECT_GT(drawn, 120) << to_string(state);
      EXPECT_LT(drawn, 600) << to_string(state);
    }
  }
}

TEST(TrayIconPixels, TheGlyphTakesTheTaskbarsColour) {
  struct Case {
    bool light;
    std::uint32_t glyph;
  };
  for (const Case c : {Case{true, 0x202020}, Case{false, 0xF5F5F5}}) {
    const TrayIconPixels idle = draw_tray_icon(TrayState::IDLE, c.light);
    std::set<std::uint32_t> colours;
    for (const std::uint32_t pixel : idle.argb) {
      if (pixel != 0) colours.insert(rgb_of(pixel));
    }
    // Exactly one colour: blended edge shades would add entries to the set and fail here.
    EXPECT_EQ(colours, std::set<std::uint32_t>{c.glyph});
    // The capsule's sides, the stem and the base.
    for (const auto& [x, y] : {std::pair{11, 10}, std::pair{20, 10}, std::pair{16, 26},
                               std::pair{10, 29}, std::pair{22, 29}, std::pair{16, 2}}) {
      EXPECT_EQ(idle.at(x, y), 0xFF000000u | c.glyph) << x << "," << y;
    }
    // Inside the capsule and beside the stem nothing is drawn.
    for (const auto& [x, y] : {std::pair{15, 10}, std::pair{5, 5}, std::pair{12, 26}}) {
      EXPECT_EQ(idle.at(x, y), 0u) << x << "," << y;
    }
  }
}

TEST(TrayIconPixels, TheHolderIsAUUnderTheCapsule) {
  const TrayIconPixels idle = draw_tray_icon(TrayState::IDLE, false);
  // y grows downwards, so the bottom of the U at 23 lies below the arm ends at 18. The arms at x 8
  // and 23 are mirror images around 15.5.
  EXPECT_NE(idle.at(15, 23), 0u);  // the bottom of the U
  EXPECT_NE(idle.at(8, 18), 0u);   // its left arm's end
  EXPECT_NE(idle.at(23, 18), 0u);  // its right arm's end
  EXPECT_EQ(idle.at(6, 14), 0u);   // the arms stop below the centre
  EXPECT_EQ(idle.at(15, 6), 0u);   // no top: it is an arc, not a ring
  EXPECT_EQ(idle.at(8, 8), 0u);
}

TEST(TrayIconPixels, EachLookHasItsMark) {
  struct Probe {
    int x;
    int y;
    // The full expected value, alpha included; 0 requires the pixel to be empty.
    std::uint32_t argb;
  };
  struct Case {
    TrayState state;
    std::vector<Probe> probes;
  };
  // 0x60767676 is grey 0x767676 at alpha 0x60, the dimmed look; the other marks carry alpha 0xFF.
  const Case cases[] = {
      {TrayState::RECORDING, {{25, 24, 0xFFE81123}, {21, 24, 0xFFE81123}, {30, 25, 0xFFE81123}}},
      {TrayState::TRANSCRIBING, {{25, 24, 0xFF0078D7}, {26, 20, 0xFF0078D7}}},
      {TrayState::QUEUE, {{25, 24, 0xFFD9A521}, {26, 29, 0xFFD9A521}}},
      // A ring: its rim drawn, its middle empty.
      {TrayState::OFFLINE, {{20, 24, 0x60767676}, {31, 24, 0x60767676}, {25, 24, 0}}},
      // A pause sign: two grey bars with a gap between them.
      {TrayState::STOPPED, {{22, 21, 0x60767676}, {28, 30, 0x60767676}, {25, 25, 0}}},
      // A red cross, thick where the strokes meet.
      {TrayState::ERROR,
       {{25, 24, 0xFFC42B1C}, {26, 25, 0xFFC42B1C}, {21, 20, 0xFFC42B1C}, {30, 20, 0xFFC42B1C}}},
  };
  for (const auto& c : cases) {
    const TrayIconPixels icon = draw_tray_icon(c.state, true);
    for (const auto& p : c.probes) {
      EXPECT_EQ(icon.at(p.x, p.y), p.argb) << to_string(c.state) << " at " << p.x << "," << p.y;
    }
  }
}

TEST(TrayIconPixels, IdleHasNoMarkAndEveryMarkSitsInTheCorner) {
  const TrayIconPixels idle = draw_tray_icon(TrayState::IDLE, true);
  for (const TrayState state : TRAY_STATES) {
    if (state == TrayState::IDLE) continue;
    const TrayIconPixels icon = draw_tray_icon(state, true);
    for (int y = 0; y < TRAY_ICON_SIZE_PX; ++y) {
      for (int x = 0; x < TRAY_ICON_SIZE_PX; ++x) {
        // Only colours are compared, because the dimmed states change the alpha of the glyph as
        // well and would differ from idle everywhere.
        if (rgb_of(icon.at(x, y)) == rgb_of(idle.at(x, y))) continue;
        EXPECT_GE(x, 18) << to_string(state);
        EXPECT_GE(y, 17) << to_string(state);
        // A glyph pixel that a mark had cleared would read as colour 0 and fail here, so marks may
        // cover the glyph but not cut into it.
        EXPECT_EQ(rgb_of(icon.at(x, y)), tray_mark_rgb(state)) << to_string(state);
      }
    }
  }
}

TEST(TrayIconPixels, DrawingIsRepeatable) {
  for (const TrayState state : TRAY_STATES) {
    // The tray icon's own test relies on this when it compares the images given to the host with
    // freshly drawn ones.
    EXPECT_EQ(draw_tray_icon(state, false).argb, draw_tray_icon(state, false).argb);
  }
}

}  // namespace
}  // namespace sorrelvox
