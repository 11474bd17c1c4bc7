/*
 * Drives TrayIcon against a fake shell and a clock the test moves by hand. Calls go down to the
 * host as images, tooltips and balloons, and come back through the callbacks that the icon
 * registers when it is constructed, so clicks and menus work here without add. State changes and
 * balloons, by contrast, succeed only while the icon is added. The last test checks the text
 * cutting that keeps tooltips and balloons within the shell's limits.
 */
#include "core/tray/tray_icon.h"

#include <gtest/gtest.h>

#include "core/tray/fake_tray_host.h"
#include "core/tray/notice_text.h"
#include "core/tray/tray_icon_pixels.h"
#include "i18n/translate.h"

namespace sorrelvox {
namespace {

class ManualClock final : public platform::Clock {
 public:
  // Stands still unless a test adds to it, so the gaps between clicks are exact.
  std::int64_t now = 1000;
  std::int64_t monotonic_ms() const override { return now; }
  std::int64_t wall_ms() const override { return now; }
};

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = std::string(i18n::set_language("en")); }
  void TearDown() override { i18n::set_language(previous_); }

  // The callbacks capture the fixture, which outlives the icon because the icon is a local of the
  // test body. Without `double_click_ms` the icon takes the time from the host.
  std::unique_ptr<TrayIcon> make(std::optional<int> double_click_ms = std::nullopt) {
    return std::make_unique<TrayIcon>(
        host, clock, [this] { return items; }, [this](int command) { commands.push_back(command); },
        [this] { ++activations; }, double_click_ms);
  }

  test::FakeTrayHost host;
  ManualClock clock;
  std::vector<TrayMenuItem> items{{1, "Settings"}, {}, {2, "Exit"}};
  std::vector<int> commands;
  int activations = 0;
  std::string previous_;
};

TEST_F(TrayIconTest, AddDrawsEveryLookAndShowsTheLastState) {
  host.light = true;
  auto tray = make();
  // False because no icon is shown yet, but the state and text are remembered and the add below
  // must show them.
  EXPECT_FALSE(tray->set_state(TrayState::OFFLINE, "custom"));  // kept for the add
  ASSERT_TRUE(tray->add());
  ASSERT_EQ(host.images.size(), TRAY_STATES.size());
  for (const TrayState state : TRAY_STATES) {
    // The image index is the state's numeric value, so the images must be handed over in the order
    // of the enum.
    EXPECT_EQ(host.images[static_cast<std::size_t>(state)], draw_tray_icon(state, true).argb);
  }
  EXPECT_EQ(host.shown_index, static_cast<std::size_t>(TrayState::OFFLINE));
  EXPECT_EQ(host.shown_tip, "custom");
}

TEST_F(TrayIconTest, StateChangesCarryTheStatesTooltipCutForTheShell) {
  auto tray = make();
  ASSERT_TRUE(tray->add());
  EXPECT_EQ(host.shown_tip, "Sorrelvox — ready");
  EXPECT_TRUE(tray->set_state(TrayState::RECORDING));
  EXPECT_EQ(host.shown_index, static_cast<std::size_t>(TrayState::RECORDING));
  EXPECT_EQ(host.shown_tip, "Sorrelvox — recording");
  EXPECT_EQ(tray->state(), TrayState::RECORDING);

  EXPECT_TRUE(tray->set_state(TrayState::IDLE, std::string(200, 'x')));
  EXPECT_EQ(host.shown_tip, std::string(TRAY_TIP_MAX_UNITS, 'x'));
  EXPECT_EQ(tray->tooltip(), std::string(200, 'x'));  // the full text is kept
}

TEST_F(TrayIconTest, BalloonsAreCutAndCarryTheirLevel) {
  auto tray = make();
  EXPECT_FALSE(tray->notify("t", "x"));  // not shown yet
  ASSERT_TRUE(tray->add());
  EXPECT_TRUE(tray->notify(std::string(100, 'T'), std::string(300, 'b'), "warning"));
  EXPECT_TRUE(tray->notify("a", "b", "error"));
  // An unknown level is shown as plain information instead of being refused.
  EXPECT_TRUE(tray->notify("a", "b", "whatever"));
  ASSERT_EQ(host.balloons.size(), 3u);
  EXPECT_EQ(host.balloons[0].title, std::string(BALLOON_TITLE_MAX_UNITS, 'T'));
  EXPECT_EQ(host.balloons[0].text, std::string(BALLOON_TEXT_MAX_UNITS, 'b'));
  EXPECT_EQ(host.balloons[0].level, platform::BalloonLevel::WARNING);
  EXPECT_EQ(host.balloons[1].level, platform::BalloonLevel::FAILURE);
  EXPECT_EQ(host.balloons[2].level, platform::BalloonLevel::INFO);
}

TEST_F(TrayIconTest, RefusedShellAnswersFalse) {
  host.accept = false;
  auto tray = make();
  EXPECT_FALSE(tray->add());
  EXPECT_FALSE(tray->added());
  EXPECT_FALSE(tray->set_state(TrayState::ERROR));
  EXPECT_FALSE(tray->notify("a", "b"));
  // The fake records balloons even when it refuses them, so an empty list proves that notify
  // stopped before reaching the host.
  EXPECT_TRUE(host.balloons.empty());
}

TEST_F(TrayIconTest, ClicksPairIntoOneActivation) {
  struct Case {
    std::vector<std::int64_t> click_gaps_ms;
    int activations;
  };
  // Each number is the time since the click before it, with a limit of 500 ms. A gap of exactly
  // 500 still pairs. A pair uses up both clicks, so three quick clicks activate once and four
  // twice. In {0, 900, 100} the second click comes too late and starts a new pair, which the third
  // completes.
  const Case cases[] = {
      {{0}, 0},           {{0, 300}, 1},           {{0, 500}, 1},      {{0, 501}, 0},
      {{0, 100, 100}, 1}, {{0, 100, 100, 100}, 2}, {{0, 900, 100}, 1},
  };
  for (const auto& c : cases) {
    activations = 0;
    // A new icon for each row, so a click left unpaired in one row cannot pair with the next row's
    // first.
    auto tray = make(500);
    for (const std::int64_t gap : c.click_gaps_ms) {
      clock.now += gap;
      host.callbacks.on_click();
    }
    EXPECT_EQ(activations, c.activations) << "clicks: " << c.click_gaps_ms.size();
  }
}

TEST_F(TrayIconTest, ExplicitActivationIsAtOnceAndForgetsAnUnpairedClick) {
  auto tray = make(500);
  host.callbacks.on_activate();
  EXPECT_EQ(activations, 1);
  // Without the activation that follows, this click and the one 100 ms later would be a pair
  // within the 500 ms limit.
  host.callbacks.on_click();
  host.callbacks.on_activate();
  EXPECT_EQ(activations, 2);
  clock.now += 100;
  host.callbacks.on_click();  // the earlier click was forgotten: no pair
  EXPECT_EQ(activations, 2);
}

TEST_F(TrayIconTest, DoubleClickTimeFallsBackWhenTheDesktopHasNone) {
  host.double_click = 0;
  auto tray = make();
  host.callbacks.on_click();
  // The gap equals the fallback exactly and still counts as a double click.
  clock.now += DOUBLE_CLICK_FALLBACK_MS;
  host.callbacks.on_click();
  EXPECT_EQ(activations, 1);

  host.double_click = 200;
  // Constructing this icon replaces the callbacks in the host, so the clicks below go to it. Its
  // limit is 200 ms and the gap is 300, so the count stays at 1.
  auto quick = make();
  host.callbacks.on_click();
  clock.now += 300;
  host.callbacks.on_click();
  EXPECT_EQ(activations, 1);
}

TEST_F(TrayIconTest, MenuAsksTheProviderEachTimeAndRoutesAChoice) {
  auto tray = make();
  host.menu_choice = 0;
  host.callbacks.on_menu(10, 20);
  EXPECT_TRUE(commands.empty());  // closed without a choice
  // Added after the icon was made: the second menu must have four entries, which a list kept from
  // construction would not.
  items.push_back({3, "New"});
  host.menu_choice = 3;
  host.callbacks.on_menu(10, 20);
  ASSERT_EQ(host.menus.size(), 2u);
  EXPECT_EQ(host.menus[1].size(), 4u);
  EXPECT_EQ(commands, std::vector<int>{3});
}

TEST_F(TrayIconTest, RemoveTakesTheIconAway) {
  auto tray = make();
  ASSERT_TRUE(tray->add());
  tray->remove();
  EXPECT_FALSE(tray->added());
  EXPECT_TRUE(host.images.empty());
  // Once removed, a state change is answered as it was before the add.
  EXPECT_FALSE(tray->set_state(TrayState::QUEUE));
}

TEST(NoticeText, CutsInUtf16UnitsAndNeverInsideACharacter) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  // Some literals are split before "b" because a hex escape takes in every hex digit that follows,
  // and "b" is one. With a limit of 2, the "a" uses one unit and the emoji needs two, so it is
  // dropped whole instead of being cut in half.
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"жжж", 2, "жж"},  // two bytes each, one unit each
      {"a\xF0\x9F\x8E\xA4"
       "b",
       2, "a"},  // the emoji needs two units
      {"a\xF0\x9F\x8E\xA4"
       "b",
       3, "a\xF0\x9F\x8E\xA4"},
      {"", 3, ""},
      {"\xFF\xFE", 1, "\xFF"},  // stray bytes count one each
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_to_utf16_units(c.text, c.max), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace sorrelvox
