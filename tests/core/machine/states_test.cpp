/*
 * Pins the plain values under the state machine: phase names, the initial state, the limits and
 * the press queue. The queue is tested as an immutable value, where each operation returns a new
 * queue and misuse throws instead of dropping a press.
 */
#include "core/machine/states.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "machine_fixtures.h"

namespace sorrelvox::machine_test {
namespace {

TEST(Phases, NamesAndStoredValues) {
  struct Case {
    Phase phase;
    std::string_view name;
    std::string_view value;
  };
  const Case cases[] = {
      {Phase::Idle, "Idle", "idle"},
      {Phase::Initialized, "Initialized", "initialized"},
      {Phase::Recording, "Recording", "recording"},
      {Phase::Finalizing, "Finalizing", "finalizing"},
      {Phase::Delivering, "Delivering", "delivering"},
      {Phase::Failed, "Failed", "failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phase_name(c.phase), c.name);
    EXPECT_EQ(phase_value(c.phase), c.value);
    EXPECT_EQ(phase_from_name(c.name), c.phase);
  }
  // The lookup reverses the capitalised name, not the stored value, so the value "idle" finds
  // nothing.
  EXPECT_EQ(phase_from_name("idle"), std::nullopt);
  EXPECT_EQ(phase_from_name(""), std::nullopt);
}

TEST(States, InitialStateAndConstants) {
  const State s = initial_state();
  EXPECT_EQ(s.phase, Phase::Idle);
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.pending_release);
  EXPECT_TRUE(s.queue.empty());
  EXPECT_FALSE(s.active.has_value());
  EXPECT_EQ(s.next_seq, 1);
  EXPECT_EQ(MAX_QUEUE, 3u);
  EXPECT_EQ(MIN_CLIP_MS, 250);
  // Only seq is given, so these lines check the defaults: a dictation is to be delivered unless
  // something withholds it, and a press counts as held until it is released.
  const ActiveDictation a{.seq = 1};
  EXPECT_FALSE(a.started_at || a.target_hwnd || a.toggle);
  EXPECT_TRUE(a.deliver);
  const QueuedPress q{.seq = 2};
  EXPECT_FALSE(q.target_hwnd || q.toggle || q.released);
}

TEST(PressQueue, IsAValueThatChangesOnlyIntoNewValues) {
  const PressQueue one{queued(2, 20)};
  const PressQueue two = one.pushed(queued(3, 30));
  // Pushing onto one must leave it untouched, because a state copied before the push still has to
  // describe the earlier moment.
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(two, (PressQueue{queued(2, 20), queued(3, 30)}));
  EXPECT_NE(one, two);
  EXPECT_EQ(two.without_front(), PressQueue{queued(3, 30)});
  EXPECT_EQ(two.front().seq, 2);
  // Entries beyond the size never take part in equality.
  EXPECT_EQ(two.without_front().without_front(), PressQueue{});
  const PressQueue full = two.pushed(queued(4, 40));
  // Three entries equal MAX_QUEUE, so a fourth push throws; callers have to check full() first.
  EXPECT_TRUE(full.full());
  EXPECT_THROW((void)full.pushed(queued(5, 50)), std::length_error);
  EXPECT_THROW((void)PressQueue{}.without_front(), std::out_of_range);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_THROW((PressQueue{queued(1, 1), queued(2, 2), queued(3, 3), queued(4, 4)}),
               std::length_error);
}

TEST(PressQueue, ReleaseMarksTheMostRecentHeldPress) {
  struct Case {
    const char* name;
    PressQueue before;
    PressQueue after;
  };
  // The last two arguments of queued() are toggle and released. In the third case the search from
  // the back passes 4, a toggle, and 3, already released, and marks 2. With nothing held the queue
  // comes back unchanged.
  const Case cases[] = {
      {"empty", {}, {}},
      {"latest of two", {queued(2, 1), queued(3, 1)}, {queued(2, 1), queued(3, 1, false, true)}},
      {"skips released and toggles",
       {queued(2, 1), queued(3, 1, false, true), queued(4, 1, true)},
       {queued(2, 1, false, true), queued(3, 1, false, true), queued(4, 1, true)}},
      {"nothing held",
       {queued(2, 1, true), queued(3, 1, false, true)},
       {queued(2, 1, true), queued(3, 1, false, true)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.before.with_latest_held_released(), c.after) << c.name;
  }
}

}  // namespace
}  // namespace sorrelvox::machine_test
