// The driver's timers on a hand-driven clock: the maximum-hold fuse, the
// failed-phase timer, the clipboard restore and the housekeeping rhythm.

#include <gtest/gtest.h>

#include <vector>

#include "core/driver/driver_fakes.h"
#include "support/log/capture.h"

namespace sorrelvox::machine_test {
namespace {

TEST(DriverTimers, TheFuseFiresExactlyAtTheMaximumHold) {
  DriverRig rig;
  rig.driver->deps().max_hold_ms = 20'000;
  rig.dispatch(ev::PressPTT{});
  rig.advance(150);
  rig.dispatch(ev::CaptureStarted{});
  rig.advance(20'000 - 1);
  EXPECT_EQ(rig.state().phase, Phase::Recording);
  rig.advance(1);
  EXPECT_EQ(rig.state().phase, Phase::Finalizing);
  EXPECT_FALSE(rig.state().active->deliver) << "a fused recording is never pasted";
  EXPECT_EQ(rig.capture.stopped, 1);
}

TEST(DriverTimers, TheFuseReadsTheCurrentSettingWhenRecordingBegins) {
  DriverRig rig;
  rig.dispatch(ev::PressPTT{});
  rig.driver->deps().max_hold_ms = 5'000;  // changed by a service job before the first frame
  rig.dispatch(ev::CaptureStarted{});
  rig.advance(5'000);
  EXPECT_EQ(rig.state().phase, Phase::Finalizing);
}

TEST(DriverTimers, AStaleFuseDoesNothing) {
  DriverRig rig;
  rig.driver->deps().max_hold_ms = 10'000;
  rig.dispatch(ev::PressPTT{});
  rig.dispatch(ev::CaptureStarted{});  // fuse of seq 1 due at +10 000
  rig.advance(1'000);
  rig.dispatch(ev::ReleasePTT{});
  rig.finish_transcriptions();  // seq 1 delivered
  ASSERT_EQ(rig.state().phase, Phase::Idle);
  rig.advance(1'000);
  rig.dispatch(ev::PressPTT{});
  rig.dispatch(ev::CaptureStarted{});  // fuse of seq 2 due at +12 000
  const auto published = rig.published.size();
  rig.advance(8'000);  // seq 1's fuse fires here
  EXPECT_EQ(rig.state().phase, Phase::Recording);
  EXPECT_EQ(rig.state().active->seq, 2);
  EXPECT_EQ(rig.published.size(), published) << "the stale fuse made no step";
  rig.advance(2'000);
  EXPECT_EQ(rig.state().phase, Phase::Finalizing);
}

TEST(DriverTimers, NoFuseForAReleaseThatArrivedBeforeTheFirstFrame) {
  DriverRig rig;
  rig.dispatch(ev::PressPTT{});
  rig.dispatch(ev::ReleasePTT{});
  const auto timers = rig.driver->scheduler().size();
  rig.dispatch(ev::CaptureStarted{});
  EXPECT_EQ(rig.state().phase, Phase::Finalizing);
  EXPECT_EQ(rig.driver->scheduler().size(), timers);
}

TEST(DriverTimers, FailedEndsExactlyAfterItsTimeoutUnlessLeftBefore) {
  DriverRig rig;
  rig.capture.fail_start = ErrorCode::MIC_DENIED;
  rig.dispatch(ev::PressPTT{});
  rig.drain();  // the failed open posted MicError
  ASSERT_EQ(rig.state().phase, Phase::Failed);
  EXPECT_EQ(rig.notices, (std::vector<ErrorCode>{ErrorCode::MIC_DENIED}));
  rig.advance(FAILED_TIMEOUT_MS - 1);
  EXPECT_EQ(rig.state().phase, Phase::Failed);
  rig.advance(1);
  EXPECT_EQ(rig.state().phase, Phase::Idle);
  EXPECT_TRUE(rig.snapshots.back()->suppress);

  // Failed again, left by a press, failed once more: the first timer belongs
  // to an entry that is over and must not cut the second one short.
  rig.dispatch(ev::PressPTT{});
  rig.drain();
  ASSERT_EQ(rig.state().phase, Phase::Failed);
  rig.advance(1'000);
  rig.capture.fail_start.reset();
  rig.dispatch(ev::PressPTT{});
  EXPECT_EQ(rig.state().phase, Phase::Initialized);
  rig.dispatch(ev::MicError{ErrorCode::MIC_BUSY});
  ASSERT_EQ(rig.state().phase, Phase::Failed);
  rig.advance(FAILED_TIMEOUT_MS - 1'000);  // the first entry's timer is due here
  EXPECT_EQ(rig.state().phase, Phase::Failed);
  rig.advance(1'000);
  EXPECT_EQ(rig.state().phase, Phase::Idle);
}

TEST(DriverTimers, ALeftFailedPhaseIsNotEndedByItsTimer) {
  DriverRig rig;
  rig.dispatch(ev::PressPTT{});
  rig.dispatch(ev::MicError{});
  rig.dispatch(ev::PressPTT{});  // leaves Failed
  rig.dispatch(ev::CaptureStarted{});
  rig.advance(FAILED_TIMEOUT_MS);
  EXPECT_EQ(rig.state().phase, Phase::Recording);
}

TEST(DriverTimers, ThePreviousClipboardIsRestoredAfterTheFirstDelay) {
  DriverRig rig;
  rig.record_once();
  rig.finish_transcriptions();
  ASSERT_EQ(rig.inserter->pasted_into.size(), 1u);
  rig.advance(RESTORE_LADDER_MS[0] - 1);
  EXPECT_EQ(rig.clipboard->restores, 0) << "restoring at once would race the paste";
  rig.advance(1);
  EXPECT_EQ(rig.clipboard->restores, 1);
}

TEST(DriverTimers, HousekeepingRunsEveryIntervalFromConstruction) {
  DriverRig rig;
  rig.advance(HOUSEKEEPING_INTERVAL_MS - 1);
  EXPECT_EQ(rig.gate->asked, 0);
  rig.advance(1);
  EXPECT_EQ(rig.gate->asked, 1);
  rig.advance(HOUSEKEEPING_INTERVAL_MS);
  EXPECT_EQ(rig.gate->asked, 2);
}

TEST(DriverTimers, AFailingTimerIsLoggedAndTheLoopGoesOn) {
  DriverRig rig;
  log::ScopedCapture logs(log::Level::INFO);
  bool later_ran = false;
  rig.driver->scheduler().at(rig.clock.now, [] { throw std::runtime_error("timer broke"); });
  rig.driver->scheduler().at(rig.clock.now, [&] {
    later_ran = true;
    rig.driver->post(ev::Exit{});
  });
  rig.driver->run();  // returns at the Shutdown the second timer asked for
  EXPECT_TRUE(later_ran);
  EXPECT_TRUE(rig.driver->shutdown_requested());
  const auto messages = logs.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "scheduled job failed"), messages.end());
}

}  // namespace
}  // namespace sorrelvox::machine_test
