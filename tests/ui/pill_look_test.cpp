/*
 * Pins the pill's geometry, its labels and accents, and the choices made by Windows build number,
 * by comparing plain function results with literals, so no window is opened.
 */
#include "ui/pill_look.h"

#include <gtest/gtest.h>

#include "ui/chrome_rules.h"

namespace sorrelvox::ui {
namespace {

TEST(PillPosition, CentredWithTheBottomEdge90PxAboveTheDisplayBottom) {
  struct Case {
    int width, height;
    PillPosition expected;
  };
  // The numbers fit a pill 210 wide and 46 high: (1920 - 210) / 2 = 855 and 1080 - 90 - 46 = 944.
  // Width 1025 rounds 407.5 down, and width 200 leaves x negative.
  for (const Case& c : {Case{1920, 1080, {855, 944}}, Case{1366, 768, {578, 632}},
                        Case{1025, 700, {407, 564}}, Case{200, 300, {-5, 164}}}) {
    EXPECT_EQ(pill_position(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

TEST(PillLooks, FixedLabelsAndAccents) {
  EXPECT_EQ(label_of(PlashkaLook::RECORDING), "Запись");
  EXPECT_EQ(label_of(PlashkaLook::TRANSCRIBING), "Расшифровка…");
  EXPECT_EQ(accent_of(PlashkaLook::RECORDING), (Rgb{232, 17, 35}));
  EXPECT_EQ(accent_of(PlashkaLook::TRANSCRIBING), (Rgb{142, 205, 245}));
}

TEST(ChromeRules, DecideByWindowsBuild) {
  EXPECT_EQ(dark_title_attr(18984), 19);
  EXPECT_EQ(dark_title_attr(18985), 20);
  EXPECT_FALSE(supports_mica(22000));
  EXPECT_TRUE(supports_mica(22621));
  EXPECT_EQ(preferred_ui_font(21999), "Segoe UI");
  EXPECT_EQ(preferred_ui_font(22000), "Segoe UI Variable");
  EXPECT_EQ(preferred_glyph_font(19045), "Segoe MDL2 Assets");
  EXPECT_EQ(preferred_glyph_font(22631), "Segoe Fluent Icons");
}

}  // namespace
}  // namespace sorrelvox::ui
