// Crash safety: a core killed outright right after a dictation's row was
// written loses nothing; the next start transcribes what it left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core_rig.h"
#include "support/common/child_process.h"
#include "support/common/temp_dir.h"

namespace sorrelvox::e2e {
namespace {

constexpr const char* CHILD_FOLDER_VARIABLE = "SV_DRIVER_CRASH_FOLDER";

// Runs only as the child of the test below: records one dictation whose
// transcription never comes back, says so, and waits to be killed.
TEST(DriverCrashChild, RecordsOneDictationAndWaits) {
  const char* folder = std::getenv(CHILD_FOLDER_VARIABLE);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the crash test's child";
  CoreRig rig({.folder = folder, .service = nullptr, .desktop = false});
  rig.start();
  rig.dictate(900ms);
  ASSERT_TRUE(rig.wait_status(1, DeliveryStatus::PENDING_TRANSCRIBE, 15s));
  std::printf("ready %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  std::this_thread::sleep_for(60s);
  FAIL() << "was not killed";
}

TEST(DriverCrash, AKilledCoreLosesNothingAndTheNextStartTranscribesIt) {
  test::TempDir folder;
  ::setenv(CHILD_FOLDER_VARIABLE, folder.path().c_str(), 1);
  std::string ready;
  {
    test::ChildProcess child({"/proc/self/exe", "--gtest_filter=DriverCrashChild.*"});
    ::unsetenv(CHILD_FOLDER_VARIABLE);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ready.rfind("ready ", 0) != 0 && std::chrono::steady_clock::now() < deadline)
      ready = child.read_line(60s);
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << "the child never recorded";
    ASSERT_EQ(::kill(std::stoi(ready.substr(6)), SIGKILL), 0);
    child.stop(5s);
  }

  const std::string words = "nothing said is ever lost";
  forbid_in_logs(words);
  test::HttpsStandIn service;
  service.script({test::StandInReply::text(words)});
  CoreRig rig({.folder = folder.path(), .service = &service, .desktop = false});
  const auto left = rig.row(1);
  ASSERT_TRUE(left.has_value()) << "the row survived the kill";
  EXPECT_EQ(left->delivery_status, DeliveryStatus::PENDING_TRANSCRIBE);
  ASSERT_TRUE(left->audio_path.has_value());
  EXPECT_TRUE(std::filesystem::exists(*left->audio_path)) << "so did the clip";

  EXPECT_EQ(rig.driver().enqueue_startup_pending(), 1u);
  rig.start();
  ASSERT_TRUE(rig.wait_status(1, DeliveryStatus::WITHHELD, 20s));
  const auto row = rig.row(1);
  EXPECT_EQ(row->text_final->value(), words);
  EXPECT_EQ(row->retry_count, 1);
  EXPECT_EQ(row->duration_ms, left->duration_ms);
}

}  // namespace
}  // namespace sorrelvox::e2e
