/*
 * Checks how the dictation phase, the on/off switch, the connection and the queue length are
 * reduced to one tray state, and how that state becomes a wire name and a tooltip. Several
 * conditions can hold at once, so the order in which they are tested decides the result. The
 * tooltip tests depend on the process-wide language, which their fixture sets and restores.
 */
#include "core/tray/tray_state.h"

#include <gtest/gtest.h>

#include "i18n/translate.h"

namespace sorrelvox {
namespace {

struct StateCase {
  std::string_view phase;
  bool enabled;
  bool offline;
  int queue_len;
  TrayState expected;
};

TEST(TrayStateFor, FirstMatchingRowWins) {
  // The order is switched off, failed, recording, transcribing, queue, offline, idle. "Idle" while
  // offline with 2 waiting gives QUEUE, and the same with 0 gives OFFLINE. A negative length
  // counts as an empty queue.
  const StateCase cases[] = {
      {"Recording", false, true, 0, TrayState::STOPPED},
      {"Failed", false, false, 0, TrayState::STOPPED},
      {"Failed", true, true, 3, TrayState::ERROR},
      {"Initialized", true, false, 0, TrayState::RECORDING},
      {"Recording", true, true, 0, TrayState::RECORDING},
      {"Recording", true, false, 2, TrayState::RECORDING},
      {"Finalizing", true, false, 0, TrayState::TRANSCRIBING},
      {"Delivering", true, true, 1, TrayState::TRANSCRIBING},
      {"Idle", true, true, 2, TrayState::QUEUE},
      {"Idle", true, true, 0, TrayState::OFFLINE},
      {"Idle", true, false, 0, TrayState::IDLE},
      {"Idle", true, false, -1, TrayState::IDLE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray_state_for(c.phase, c.enabled, c.offline, c.queue_len), c.expected)
        << c.phase << " enabled=" << c.enabled << " offline=" << c.offline
        << " queue=" << c.queue_len;
  }
}

TEST(TrayStateNames, RoundTripThroughTheWireValues) {
  for (const TrayState state : TRAY_STATES) {
    EXPECT_EQ(tray_state_from_string(to_string(state)), state);
  }
  EXPECT_EQ(to_string(TrayState::QUEUE), "queue");
  // Names are case-sensitive, so the phase name "Idle" is not accepted as a state name.
  EXPECT_EQ(tray_state_from_string("Idle"), std::nullopt);
}

class TrayTooltip : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = std::string(i18n::set_language("en")); }
  // Needed above all after the test that walks through the languages and ends on the last one.
  void TearDown() override { i18n::set_language(previous_); }
  std::string previous_;
};

TEST_F(TrayTooltip, OfflineTextCountsTheWaitingDictations) {
  EXPECT_EQ(tray_tooltip_for(TrayState::OFFLINE, 3), "Sorrelvox — offline, 3 dictations waiting");
  // The ready text has no place for a count, so the 3 is ignored.
  EXPECT_EQ(tray_tooltip_for(TrayState::IDLE, 3), "Sorrelvox — ready");
  EXPECT_EQ(tray_tooltip_for(TrayState::STOPPED), "Sorrelvox — dictation off");
}

TEST_F(TrayTooltip, EveryStateHasItsOwnTextInBothLanguages) {
  for (const std::string_view language : i18n::LANGUAGES) {
    i18n::set_language(language);
    for (const TrayState state : TRAY_STATES) {
      const std::string tip = tray_tooltip_for(state, 1);
      // A text equal to its key would mean that the language has no translation for it.
      EXPECT_NE(tip, tray_tooltip_key(state)) << language << " " << to_string(state);
      // A brace left in the text would be a placeholder that was not filled in.
      EXPECT_EQ(tip.find('{'), std::string::npos) << tip;
    }
  }
}

}  // namespace
}  // namespace sorrelvox
