// The start-up re-queue with the real cleanup gate: a queue left behind
// pauses cleanup until a transcription succeeds and the resume delay passes.

#include <gtest/gtest.h>

#include <fstream>

#include "core/driver/driver_fakes.h"
#include "core/store/cleanup_gate.h"
#include "core/wiring/store_adapters.h"

namespace sorrelvox {
namespace {

using machine_test::DriverRig;

TEST(StartupGate, LeftoverRowsPauseCleanupUntilASuccessAndTheResumeDelay) {
  DriverRig rig;
  CleanupGate gate;
  rig.driver->deps().gate = std::make_shared<CleanupGateAdapter>(gate);
  for (std::int64_t id : {4, 5, 6}) {
    const auto clip = rig.audio_dir.path() / ("left-" + std::to_string(id) + ".flac");
    std::ofstream(clip) << "flac";
    rig.store->pending.push_back({.id = id, .audio_path = clip, .duration_ms = 900});
  }
  rig.provider->script.push_back(
      ProviderFailure{.code = ErrorCode::NETWORK_DOWN, .retry = RetryKind::ENQUEUE});
  rig.provider->script.push_back(
      ProviderFailure{.code = ErrorCode::NETWORK_DOWN, .retry = RetryKind::ENQUEUE});
  ASSERT_EQ(rig.driver->enqueue_startup_pending(), 3u);
  EXPECT_TRUE(gate.offline());

  rig.advance(0);
  rig.finish_transcriptions();  // the first two fail, the third succeeds
  EXPECT_EQ(rig.driver->pending_retries(), 2u);
  const std::int64_t first_success = rig.clock.now;
  rig.advance(HOUSEKEEPING_INTERVAL_MS);
  rig.finish_transcriptions();  // the other two succeed on the ladder
  EXPECT_EQ(rig.driver->pending_retries(), 0u);
  EXPECT_EQ(rig.store->cleanups, 0) << "paused through the first housekeeping";

  while (rig.clock.now < first_success + CLEANUP_RESUME_DELAY_MS - HOUSEKEEPING_INTERVAL_MS)
    rig.advance(HOUSEKEEPING_INTERVAL_MS);
  EXPECT_EQ(rig.store->cleanups, 0) << "not before the resume delay";
  rig.advance(2 * HOUSEKEEPING_INTERVAL_MS);
  EXPECT_GE(rig.store->cleanups, 1);
}

TEST(StartupGate, NothingLeftBehindLeavesCleanupOpen) {
  DriverRig rig;
  CleanupGate gate;
  rig.driver->deps().gate = std::make_shared<CleanupGateAdapter>(gate);
  EXPECT_EQ(rig.driver->enqueue_startup_pending(), 0u);
  EXPECT_FALSE(gate.offline());
  rig.advance(HOUSEKEEPING_INTERVAL_MS);
  EXPECT_EQ(rig.store->cleanups, 1);
}

}  // namespace
}  // namespace sorrelvox
