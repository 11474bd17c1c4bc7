// The driver's side of a safe shutdown: it knows which of its jobs the pool
// still holds, and refuses to be destroyed while any is outstanding.

#include <gtest/gtest.h>

#include "core/driver/driver_fakes.h"

namespace sorrelvox::machine_test {
namespace {

TEST(DriverTeardown, AJobIsOutstandingUntilThePoolRunsItOrDropsIt) {
  DriverRig rig;
  EXPECT_EQ(rig.driver->outstanding_jobs(), 0u);

  rig.record_once();
  ASSERT_EQ(rig.pool.size(), 1u);
  EXPECT_EQ(rig.driver->outstanding_jobs(), 1u);
  rig.finish_transcriptions();
  EXPECT_EQ(rig.driver->outstanding_jobs(), 0u) << "a job that ran is done";

  rig.record_once();
  ASSERT_EQ(rig.pool.size(), 1u);
  EXPECT_EQ(rig.driver->outstanding_jobs(), 1u);
  rig.pool.clear();
  EXPECT_EQ(rig.driver->outstanding_jobs(), 0u) << "a job the pool dropped is done too";
}

TEST(DriverTeardown, AJobThePoolRefusedIsNotOutstanding) {
  DriverRig rig;
  rig.driver->deps().submit_transcription = [](std::function<void()>) {
    throw std::runtime_error("pool closed");
  };
  rig.record_once();
  EXPECT_EQ(rig.driver->outstanding_jobs(), 0u);
}

#ifndef NDEBUG
TEST(DriverTeardownDeathTest, ADriverWithAJobOutstandingRefusesToGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DriverRig rig;
  rig.record_once();
  ASSERT_EQ(rig.pool.size(), 1u);
  // The job still holds the driver: destroying it first is the fault.
  EXPECT_DEATH(rig.driver.reset(), "stop the transcription pool before destroying the driver");
  rig.pool.clear();
}
#endif

}  // namespace
}  // namespace sorrelvox::machine_test
