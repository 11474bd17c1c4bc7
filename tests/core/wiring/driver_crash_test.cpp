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

TEST(DriverCrash, AKilledCoreLosesNothingAndTheNextStartTranscribesIt) {
  test::TempDir folder;
  std::string ready;
  {
    // Records one dictation whose transcription never comes back, then
    // waits to be killed.
    test::ChildProcess child({SV_CRASH_CHILD_PATH, folder.path().string()});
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
