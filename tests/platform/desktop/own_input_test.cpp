/*
 * Checks the ledger that tells the program's own key events from those of others. A sender notes a
 * key code, direction and time; whoever sees an event tries to claim it, and a match uses up the
 * note. The tests cover the time window, the single use, the order of claims, the full ring and
 * use from several threads. Times are passed in, so nothing here waits.
 */
#include "platform/own_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sorrelvox::platform {
namespace {

// A base time in milliseconds, large enough that T - 5000 stays positive.
constexpr std::int64_t T = 1'000'000;

struct ClaimCase {
  const char* name;
  std::uint32_t code;
  bool pressed;
  std::int64_t at;
  bool claimed;
};

class LedgerClaims : public testing::TestWithParam<ClaimCase> {};

// Each case gets a new ledger with one note: key 55 pressed at T. The window includes its last
// millisecond, and an event may be stamped slightly before its note: 20 ms is accepted, 5000 ms is
// not.
TEST_P(LedgerClaims, MatchTheExactTransitionWithinTheWindow) {
  OwnInputLedger ledger;
  ledger.note_sent(55, true, T);
  const auto& c = GetParam();
  EXPECT_EQ(ledger.claim(c.code, c.pressed, c.at), c.claimed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LedgerClaims,
    testing::Values(ClaimCase{"same_moment", 55, true, T, true},
                    ClaimCase{"late_within_window", 55, true, T + OwnInputLedger::MATCH_WINDOW_MS,
                              true},
                    ClaimCase{"too_late", 55, true, T + OwnInputLedger::MATCH_WINDOW_MS + 1, false},
                    ClaimCase{"event_stamped_slightly_earlier", 55, true, T - 20, true},
                    ClaimCase{"event_long_before_the_note", 55, true, T - 5000, false},
                    ClaimCase{"other_direction", 55, false, T, false},
                    ClaimCase{"other_key", 56, true, T, false}),
    [](const testing::TestParamInfo<ClaimCase>& param_info) { return param_info.param.name; });

TEST(OwnInputLedger, EachNoteIsClaimedOnceSoARepeatFromElsewhereIsForeign) {
  OwnInputLedger ledger;
  ledger.note_sent(37, true, T);
  ledger.note_sent(37, false, T + 1);
  EXPECT_TRUE(ledger.claim(37, true, T + 5));
  // Only a millisecond after the first claim, so it fails because the note is used up, not because
  // it expired.
  EXPECT_FALSE(ledger.claim(37, true, T + 6));  // someone else's Ctrl press
  EXPECT_TRUE(ledger.claim(37, false, T + 7));
  EXPECT_FALSE(ledger.claim(37, false, T + 8));
}

TEST(OwnInputLedger, RepeatedKeysAreClaimedOldestFirst) {
  OwnInputLedger ledger;
  ledger.note_sent(10, true, T);
  ledger.note_sent(10, true, T + 900);
  // At T + 1000 only the first is about to expire; claiming takes it, and
  // the second is still there for the next event.
  EXPECT_TRUE(ledger.claim(10, true, T + 1000));
  // The note left is from T + 900 and 600 ms old. Had the first claim taken that one, the note
  // from T would now be 1500 ms old.
  EXPECT_TRUE(ledger.claim(10, true, T + 1500));
  EXPECT_FALSE(ledger.claim(10, true, T + 1500));
}

TEST(OwnInputLedger, UnclaimedNotesAreOverwrittenWhenTheRingIsFull) {
  OwnInputLedger ledger;
  // Eight more notes than slots, so codes 100 to 107 are overwritten and the last code is 100 +
  // SLOTS + 7.
  for (std::uint32_t i = 0; i < OwnInputLedger::SLOTS + 8; ++i)
    ledger.note_sent(100 + i, true, T);
  EXPECT_FALSE(ledger.claim(100, true, T));  // the oldest gave way
  EXPECT_TRUE(ledger.claim(100 + OwnInputLedger::SLOTS + 7, true, T));
}

TEST(OwnInputLedger, ConcurrentSendersAndClaimersNeverClaimANoteTwice) {
  OwnInputLedger ledger;
  constexpr int PER_THREAD = 2000;
  std::atomic<int> claimed{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int s = 0; s < 2; ++s) {
    // `s` is captured by value, as the loop variable changes while the thread runs.
    threads.emplace_back([&ledger, s] {
      for (int i = 0; i < PER_THREAD; ++i)
        ledger.note_sent(static_cast<std::uint32_t>(s), true, T);
    });
  }
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&] {
      while (!done.load()) {
        for (std::uint32_t code = 0; code < 2; ++code) {
          if (ledger.claim(code, true, T)) claimed.fetch_add(1);
        }
      }
      // Notes may have arrived after the last pass above, so both claimers empty the ledger once
      // more.
      for (std::uint32_t code = 0; code < 2; ++code) {
        while (ledger.claim(code, true, T))
          claimed.fetch_add(1);
      }
    });
  }
  threads[0].join();
  threads[1].join();
  // Set only after both senders have ended, so the final emptying meets no new notes.
  done = true;
  threads[2].join();
  threads[3].join();
  // Overwritten notes are lost, but nothing is ever claimed more often than
  // it was noted.
  EXPECT_LE(claimed.load(), 2 * PER_THREAD);
  // All times are T, so nothing expires, and the last notes are still there to be claimed.
  EXPECT_GT(claimed.load(), 0);
}

// Senders and claimers must get the same object, so the addresses are compared.
TEST(OwnInputLedger, TheProcessHasOneSharedLedger) {
  EXPECT_EQ(&own_input_ledger(), &own_input_ledger());
}

}  // namespace
}  // namespace sorrelvox::platform
