/*
 * Runs UiHost against a real child process and judges it by the files that child leaves behind.
 * The fixture supplies a spawn function that counts launches and a clock moved by hand, so
 * relaunch intervals pass without waiting, while the child's progress is polled in real time.
 * `spawns` tells how many launches were asked for, and the pid-named files tell how many children
 * got as far as running.
 */
#include "core/ui_launch/ui_host.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/common/temp_dir.h"

namespace sorrelvox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Files in `dir` whose name starts with `prefix`.
int count_files(const fs::path& dir, const std::string& prefix) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

// Waits, with a deadline, for a condition the child brings about.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class UiHostTest : public ::testing::Test {
 protected:
  std::vector<std::string> argv(const char* mode) const {
    return {UI_STAND_IN, "--ui", mode, dir.path().string()};
  }
  UiHost::Spawn counting_spawn() {
    return [this](const std::vector<std::string>& args) {
      // A plain int, so two spawns must not overlap; the threaded test reads it only after joining
      // its callers.
      ++spawns;
      return platform::spawn_process(args);
    };
  }
  UiHost::Clock clock() {
    return [this] { return now.load(); };
  }
  int started() const { return count_files(dir.path(), "started-"); }

  test::TempDir dir;
  std::atomic<std::int64_t> now{0};
  int spawns = 0;
};

TEST_F(UiHostTest, RelaunchesACrashedInterfaceAtMostOnceEveryThirtySeconds) {
  UiHost host(argv("crash"), counting_spawn(), clock());
  host.ensure_running();
  ASSERT_TRUE(eventually([&] { return started() == 1; }));
  // The host has to notice the exit before the clock moves. With the child still counted as alive,
  // the calls below would launch nothing for the wrong reason.
  ASSERT_TRUE(eventually([&] { return !host.running(); }));
  for (const std::int64_t at : {5000, 29900}) {
    now = at;
    host.ensure_running();
    EXPECT_EQ(spawns, 1) << at;
  }
  // The bound is inclusive: 29900 is still too early, exactly 30000 is enough.
  now = 30000;
  host.ensure_running();
  EXPECT_EQ(spawns, 2);
  EXPECT_TRUE(eventually([&] { return started() == 2; }));
}

TEST_F(UiHostTest, ALiveInterfaceIsNeverLaunchedTwice) {
  UiHost host(argv("hang"), counting_spawn(), clock(), MIN_RELAUNCH_MS, 50);
  host.ensure_running();
  ASSERT_TRUE(eventually([&] { return started() == 1; }));
  for (const std::int64_t at : {0, 30000, 60000, 3600000}) {
    now = at;
    host.ensure_running();
  }
  EXPECT_EQ(spawns, 1);
  EXPECT_TRUE(host.running());
  host.stop();
  EXPECT_FALSE(host.running());
}

TEST_F(UiHostTest, AFailedSpawnIsTriedAgainAtOnce) {
  int attempts = 0;
  UiHost host(
      {(dir.path() / "no-such-program").string(), "--ui", "x", "y"},
      [&](const std::vector<std::string>& args) {
        ++attempts;
        return platform::spawn_process(args);
      },
      clock());
  host.ensure_running();
  // Far inside the thirty seconds, so a second attempt shows that a failed launch does not start
  // the wait.
  now = 100;
  host.ensure_running();
  EXPECT_EQ(attempts, 2);
  EXPECT_FALSE(host.running());
}

TEST_F(UiHostTest, StopLetsAnInterfaceLeaveByItself) {
  UiHost host(argv("leave"), counting_spawn(), clock());
  host.ensure_running();
  ASSERT_TRUE(eventually([&] { return started() == 1; }));
  host.stop();
  // Only an interface that was not killed writes its leaving note.
  EXPECT_EQ(count_files(dir.path(), "left-"), 1);
}

TEST_F(UiHostTest, StopKillsAnInterfaceThatHangsAfterTheGracePeriod) {
  UiHost host(argv("hang"), counting_spawn(), clock());
  host.ensure_running();
  ASSERT_TRUE(eventually([&] { return started() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  host.stop();
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, 1900ms);
  EXPECT_FALSE(host.running());
  // The pid of the stand-in is gone (killed and reaped).
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    // Drops the eight characters of "started-", so "started-4711" gives 4711. In hang mode the
    // child writes no other file.
    const auto pid = std::stoi(entry.path().filename().string().substr(8));
    // Signal 0 delivers nothing and only asks whether the pid exists. A killed but unreaped child
    // would still exist, so this covers the reaping too.
    EXPECT_NE(::kill(pid, 0), 0);
  }
  host.stop();  // a second stop does nothing
}

TEST_F(UiHostTest, SafeFromSeveralThreadsAtOnce) {
  UiHost host(argv("hang"), counting_spawn(), clock(), MIN_RELAUNCH_MS, 50);
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      for (int j = 0; j < 50; ++j)
        host.ensure_running();
    });
  }
  for (auto& t : callers)
    t.join();
  // 200 calls from four threads must lead to a single launch.
  EXPECT_EQ(spawns, 1);
  host.stop();
}

}  // namespace
}  // namespace sorrelvox
