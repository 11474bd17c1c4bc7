/*
 * Checks the names and values that the state machine shares with its surroundings: enum codes
 * convert to strings and back, and events and effects compare by value and report their name and
 * sequence number. The code tests work from the ALL_ arrays, so a member added there is covered
 * without touching the loops.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/machine/effects.h"
#include "core/machine/events.h"

namespace sorrelvox {
namespace {

TEST(Codes, EveryMemberRoundTripsThroughItsStableValue) {
  std::set<std::string_view> seen;
  for (Cue cue : ALL_CUES) {
    EXPECT_EQ(cue_from_string(to_string(cue)), cue);
    seen.insert(to_string(cue));
  }
  for (DeliveryStatus status : ALL_DELIVERY_STATUSES) {
    EXPECT_EQ(delivery_status_from_string(to_string(status)), status);
  }
  for (ErrorCode code : ALL_ERROR_CODES) {
    EXPECT_EQ(error_code_from_string(to_string(code)), code);
  }
  // Two cues sharing one string would make the set smaller than the array.
  EXPECT_EQ(seen.size(), std::size(ALL_CUES));
  // Literal spellings are pinned because a round trip alone would still pass after a rename.
  EXPECT_EQ(to_string(DeliveryStatus::LEFT_ON_CLIPBOARD), "left_on_clipboard");
  EXPECT_EQ(to_string(ErrorCode::WINDOW_ELEVATED), "window_elevated");
}

TEST(Codes, ValuesOutsideTheSetAreRefused) {
  // Matching is exact: case, a trailing space or a code from another set is refused.
  for (std::string_view bad : {"", "START", "Start", "start ", "inserted", "nope"}) {
    EXPECT_FALSE(cue_from_string(bad).has_value()) << bad;
  }
  for (std::string_view bad : {"", "INSERTED", "pending", "mic_busy"}) {
    EXPECT_FALSE(delivery_status_from_string(bad).has_value()) << bad;
  }
  for (std::string_view bad : {"", "MIC_BUSY", "inserted", "mic-busy"}) {
    EXPECT_FALSE(error_code_from_string(bad).has_value()) << bad;
  }
}

TEST(Events, DefaultsAndValueEquality) {
  EXPECT_EQ(ev::NetworkError{1}.code, ErrorCode::NETWORK_DOWN);
  EXPECT_EQ(ev::InsertFailed{1}.code, ErrorCode::PASTE_FAILED);
  EXPECT_EQ(ev::MicError{}.code, ErrorCode::MIC_BUSY);
  EXPECT_FALSE(ev::PressPTT{}.target_hwnd.has_value());
  EXPECT_EQ(Event{ev::PressPTT{}}, Event{ev::PressPTT{}});
  EXPECT_NE(Event{ev::PressPTT{}}, Event{ev::PressFallback{}});
  EXPECT_NE(Event{ev::PressPTT{7}}, Event{ev::PressPTT{}});
  // The inner parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_NE(Event{(ev::NetworkError{1})}, Event{(ev::NetworkError{1, ErrorCode::RATE_LIMITED})});
}

TEST(Events, SeqAndNames) {
  EXPECT_EQ(event_seq(ev::HistoryWriteFailed{4}), 4);
  // The 4 is a window here, not a sequence number.
  EXPECT_EQ(event_seq(ev::PressPTT{4}), std::nullopt);
  EXPECT_TRUE(is_dictation_result(ev::InsertOk{1}));
  EXPECT_FALSE(is_dictation_result(ev::HistoryWriteFailed{1}));
  EXPECT_EQ(event_name(ev::SetDictationEnabled{true}), "SetDictationEnabled");
  EXPECT_EQ(effect_name(fx::WriteHistory{1, DeliveryStatus::EMPTY}), "WriteHistory");
  EXPECT_EQ(effect_seq(fx::EnqueueRetry{9}), 9);
  EXPECT_EQ(effect_seq(fx::PlayCue{Cue::STOP}), std::nullopt);
}

}  // namespace
}  // namespace sorrelvox
