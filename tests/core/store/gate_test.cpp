/*
 * Exercises a gate that holds cleanup back during a network outage and for a set delay after the
 * first success that ends it. Times are plain millisecond values passed in by the tests, so no
 * test has to wait.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/store/cleanup_gate.h"

namespace sorrelvox {
namespace {

TEST(CleanupGate, NewGateRunsAtOnce) {
  const CleanupGate gate;
  EXPECT_FALSE(gate.offline());
  EXPECT_TRUE(gate.should_run(0));
  EXPECT_FALSE(gate.resume_at());
}

TEST(CleanupGate, OutageSuspendsUntilTheDelayAfterTheFirstSuccess) {
  CleanupGate gate(10);
  gate.network_lost();
  EXPECT_TRUE(gate.offline());
  EXPECT_FALSE(gate.should_run(1'000'000)) << "offline: never, however late";

  gate.transcribe_succeeded(50);
  EXPECT_FALSE(gate.offline());
  struct Case {
    std::int64_t now;
    bool runs;
  };
  // The delay runs from the success at 50, so the gate opens at 50 + 10 = 60, and 60 itself
  // already counts as open.
  for (const Case c : {Case{50, false}, Case{59, false}, Case{60, true}, Case{61, true}}) {
    EXPECT_EQ(gate.should_run(c.now), c.runs) << c.now;
  }
  // Successes while online leave the resume time alone.
  gate.transcribe_succeeded(55);
  EXPECT_EQ(gate.resume_at(), 60);
  EXPECT_FALSE(gate.should_run(59));

  // A new outage forgets the pending resume time.
  gate.network_lost();
  EXPECT_FALSE(gate.resume_at());
  gate.network_lost();
  // The repeated loss changes nothing: a single success still ends the outage.
  gate.transcribe_succeeded(100);
  EXPECT_EQ(gate.resume_at(), 110);
}

TEST(CleanupGate, DefaultDelayIsTenMinutes) {
  CleanupGate gate;
  gate.network_lost();
  gate.transcribe_succeeded(1000);
  EXPECT_FALSE(gate.should_run(600'999));
  EXPECT_TRUE(gate.should_run(601'000));
}

TEST(CleanupGate, OfflineFlagIsReadableFromAnotherThread) {
  CleanupGate gate;
  std::atomic<bool> seen_offline{false};
  gate.network_lost();
  std::thread reader([&] { seen_offline = gate.offline(); });
  reader.join();
  EXPECT_TRUE(seen_offline);
}

}  // namespace
}  // namespace sorrelvox
