/*
 * Runs LinuxSystemEvents against a test double of logind on a private bus and a temporary
 * directory that plays the sound device directory. A test sends the double a line such as "sleep
 * 1"; the event source turns the signal into a Windows-style message, and the handlers record it
 * in Delivered, where the test thread waits for it. In the other direction, expect() checks which
 * delay locks were taken or released. The bus address is passed through the environment, so it
 * must be set before the event source is built.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "support/log/capture.h"
#include "platform/linux/linux_system_events.h"
#include "support/common/temp_dir.h"
#include "support/shell/shell_doubles.h"

namespace sorrelvox::platform::linux_shell {
namespace {

using namespace std::chrono_literals;

// What the source delivered, in order.
class Delivered {
 public:
  // Handlers call this from another thread while the test thread sleeps in wait_for_count(), hence
  // the lock and the wake-up.
  void add(unsigned message, std::uintptr_t wparam) {
    std::lock_guard lock(mutex_);
    seen_.emplace_back(message, wparam);
    changed_.notify_all();
  }
  // `count` is the total since construction, not the number of new messages: after one message has
  // been seen, the next wait asks for 2. Returns false when the time runs out first.
  bool wait_for_count(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return seen_.size() >= count; });
  }
  std::vector<std::pair<unsigned, std::uintptr_t>> seen() {
    std::lock_guard lock(mutex_);
    // Hands out a copy made under the lock, so the caller can inspect it while more messages
    // arrive.
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<unsigned, std::uintptr_t>> seen_;
};

// Sets an environment variable for the lifetime of the object. Only the pointer to the name is
// kept, so the name must outlive it; the callers pass string literals.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // empty optional means the variable was not set, so the destructor removes it instead of
    // setting it to an empty text.
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_)
      setenv(name_, previous_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

class LinuxSystemEventsTest : public ::testing::Test {
 protected:
  // `bus` is declared before `env` and `logind` because both are initialised from its address.
  LinuxSystemEventsTest() : env("DBUS_SYSTEM_BUS_ADDRESS", bus.address()) {}

  // The handlers keep references to `events` and to the fixture, so both must live as long as
  // messages can arrive.
  void listen(LinuxSystemEvents& events) {
    for (const unsigned message : {system_message::POWERBROADCAST, system_message::QUERYENDSESSION,
                                   system_message::ENDSESSION, system_message::DEVICECHANGE}) {
      events.on(message, [this, message, &events](std::uintptr_t wparam, std::intptr_t) {
        // Letting go inside the query handler is what lets the shutdown test see "released
        // shutdown" without any further call.
        if (message == system_message::QUERYENDSESSION)
          events.unblock_shutdown();  // the save is done
        delivered.add(message, wparam);
        return std::optional<std::intptr_t>(1);
      });
    }
  }

  shelltest::PrivateBus bus;
  ScopedEnv env;
  shelltest::BusDouble logind{"logind", bus.address()};
  test::TempDir sound;
  ShellLoop loop;
  Delivered delivered;
};

TEST_F(LinuxSystemEventsTest, ShutdownIsHeldUntilTheSaveThenEndsTheSession) {
  LinuxSystemEvents events(loop, sound.path().string());
  ASSERT_TRUE(events.watching_power());
  ASSERT_TRUE(logind.expect("inhibit sleep delay \"Sorrelvox сохраняет диктовку\""));
  ASSERT_TRUE(logind.expect("inhibit shutdown delay"));
  listen(events);

  logind.send("shutdown 1");
  ASSERT_TRUE(logind.expect("released shutdown"));
  ASSERT_TRUE(delivered.wait_for_count(2));
  EXPECT_EQ(delivered.seen(),
            (std::vector<std::pair<unsigned, std::uintptr_t>>{{system_message::QUERYENDSESSION, 0},
                                                              {system_message::ENDSESSION, 1}}));
  // A shutdown called off: the delay is taken again for the next one.
  logind.send("shutdown 0");
  EXPECT_TRUE(logind.expect("inhibit shutdown delay"));
}

TEST_F(LinuxSystemEventsTest, SleepIsLetGoOnRequestAndHeldAgainAfterResume) {
  LinuxSystemEvents events(loop, sound.path().string());
  ASSERT_TRUE(logind.expect("inhibit shutdown delay"));
  listen(events);
  logind.send("sleep 1");
  ASSERT_TRUE(delivered.wait_for_count(1));
  EXPECT_EQ(delivered.seen().back(),
            std::make_pair(system_message::POWERBROADCAST, system_message::APMSUSPEND));
  // The suspend handler does not let go of the sleep delay by itself; it is held until this call.
  events.release_sleep_delay();
  ASSERT_TRUE(logind.expect("released sleep"));
  logind.send("sleep 0");
  ASSERT_TRUE(logind.expect("inhibit sleep delay"));
  ASSERT_TRUE(delivered.wait_for_count(2));
  EXPECT_EQ(delivered.seen().back(),
            std::make_pair(system_message::POWERBROADCAST, system_message::APMRESUMESUSPEND));
}

TEST_F(LinuxSystemEventsTest, ASoundDeviceNodeComingOrGoingIsADeviceChange) {
  LinuxSystemEvents events(loop, sound.path().string());
  listen(events);
  // Writing an empty text stores no bytes; creating the file is the event.
  std::ofstream(sound / "pcmC1D0c") << "";
  ASSERT_TRUE(delivered.wait_for_count(1));
  EXPECT_EQ(delivered.seen().back(),
            std::make_pair(system_message::DEVICECHANGE, system_message::DEVNODES_CHANGED));
  std::filesystem::remove(sound / "pcmC1D0c");
  ASSERT_TRUE(delivered.wait_for_count(2));
}

TEST(LinuxSystemEventsWithoutBus, SaysSoOnceAndStillWatchesDevices) {
  log::ScopedCapture capture(log::Level::INFO);
  // The socket path does not exist, so connecting fails, and the constructor below must cope with
  // that.
  ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sorrelvox-bus");
  test::TempDir sound;
  ShellLoop loop;
  LinuxSystemEvents events(loop, sound.path().string());
  EXPECT_FALSE(events.watching_power());
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"no system bus; sleep and shutdown are not watched"});
  Delivered delivered;
  events.on(system_message::DEVICECHANGE, [&](std::uintptr_t wparam, std::intptr_t) {
    delivered.add(system_message::DEVICECHANGE, wparam);
    // An empty optional gives no answer to the message, yet the delivery has been recorded.
    return std::optional<std::intptr_t>();
  });
  std::ofstream(sound / "controlC1") << "";
  EXPECT_TRUE(delivered.wait_for_count(1));
  events.block_shutdown("x");  // without logind: nothing to hold, nothing fails
  events.unblock_shutdown();
}

}  // namespace
}  // namespace sorrelvox::platform::linux_shell
