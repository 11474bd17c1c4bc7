/*
 * Feeds window messages to SystemEvents and watches what it does through callbacks that only
 * record. A message is classified, then answered with 1 or left unanswered, and its effects go out
 * as events and as jobs for the driver thread. The fixture stands in for that thread: nothing
 * posted as a job happens until run_jobs is called, which lets the tests look at the state in
 * between. Logoff is the exception to returning at once, since it waits for a job to confirm the
 * save.
 */
#include "core/system_events/system_events.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "support/log/capture.h"

namespace sorrelvox {
namespace {

TEST(Classify, EveryMessageAndParameter) {
  struct Case {
    unsigned message;
    std::uintptr_t wparam;
    SystemAction action;
  };
  // The numbers are written out, so the table pins the message values themselves. The parameter
  // can decide the outcome: 22 ends the session with 1 but not with 0, while 17 is a query either
  // way.
  const Case cases[] = {
      {536, 4, SystemAction::SUSPEND},
      {536, 18, SystemAction::RESUME},
      {536, 7, SystemAction::RESUME},
      {536, 10, SystemAction::NONE},
      {17, 0, SystemAction::QUERY_END_SESSION},
      {17, 1, SystemAction::QUERY_END_SESSION},
      {22, 0, SystemAction::NONE},
      {22, 1, SystemAction::END_SESSION},
      {537, 7, SystemAction::DEVICE_CHANGE},
      {537, 32768, SystemAction::DEVICE_CHANGE},
      {537, 32772, SystemAction::DEVICE_CHANGE},
      {537, 24, SystemAction::NONE},
      {16, 0, SystemAction::NONE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify(c.message, c.wparam), c.action) << c.message << "/" << c.wparam;
  }
}

// The driver thread as a queue the test drains by hand.
class SystemEventsTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so a SystemEvents built from them must not outlive it; the
  // tests keep theirs as locals.
  SystemEventOps ops() {
    SystemEventOps o;
    o.post_event = [this](Event e) {
      std::lock_guard lock(mutex);
      events.push_back(event_name(e));
    };
    o.post_job = [this](std::function<void()> job) {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(job));
      // Wakes the driver thread of the logoff test, which sleeps until a job is queued.
      queued.notify_all();
    };
    o.stream_open = [this] { return stream_open; };
    o.reload_devices = [this] {
      // Counted before the throw, so failed reloads are included in reloads.
      ++reloads;
      if (reload_throws) throw std::runtime_error("gone");
    };
    o.reinstall_hook = [this] { ++reinstalls; };
    o.reset_watchdog = [this] { ++watchdog_resets; };
    o.block_shutdown = [this] { blocked.push_back("block"); };
    o.unblock_shutdown = [this] { blocked.push_back("unblock"); };
    return o;
  }

  // Takes one job at a time and runs it with the mutex released. A job may post events or further
  // jobs, and those callbacks lock the same non-recursive mutex, so holding it here would
  // deadlock. Jobs queued meanwhile are picked up by the next pass.
  void run_jobs() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex);
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }

  std::mutex mutex;
  std::condition_variable queued;
  std::vector<std::string_view> events;
  std::deque<std::function<void()>> jobs;
  std::vector<std::string> blocked;
  bool stream_open = false;
  bool reload_throws = false;
  int reloads = 0;
  int reinstalls = 0;
  int watchdog_resets = 0;
};

TEST_F(SystemEventsTest, AnswersEachMessageAsTheDesktopExpects) {
  auto o = ops();
  // No one drains the jobs in this test, so the logoff query below would otherwise sit out its
  // full wait; with zero it still answers 1.
  o.save_timeout = std::chrono::milliseconds(0);
  SystemEvents events_(std::move(o));
  EXPECT_EQ(events_.handle(WM_POWERBROADCAST, 10), 1);
  EXPECT_EQ(events_.handle(WM_DEVICECHANGE, 24), 1);
  // An empty result means the message is left unanswered, even with parameter 1, where Exit is
  // posted.
  EXPECT_EQ(events_.handle(WM_ENDSESSION, 0), std::nullopt);
  EXPECT_EQ(events_.handle(WM_ENDSESSION, 1), std::nullopt);
  EXPECT_EQ(events_.handle(WM_QUERYENDSESSION, 0), 1);
  EXPECT_EQ(events_.handle(16, 0), std::nullopt);
}

TEST_F(SystemEventsTest, SuspendAndEndSessionPostTheirEvents) {
  SystemEvents system(ops());
  system.handle(WM_POWERBROADCAST, PBT_APMSUSPEND);
  system.handle(WM_ENDSESSION, 1);
  system.handle(WM_ENDSESSION, 0);
  EXPECT_EQ(events, (std::vector<std::string_view>{"Suspend", "Exit"}));
}

TEST_F(SystemEventsTest, ASleepThatWaitsIsLetGoAfterTheSave) {
  auto o = ops();
  int released = 0;
  o.release_sleep_delay = [&] { ++released; };
  SystemEvents system(std::move(o));
  system.handle(WM_POWERBROADCAST, PBT_APMSUSPEND);
  EXPECT_EQ(events, std::vector<std::string_view>{"Suspend"});
  EXPECT_EQ(released, 0);  // only once the driver reaches the job
  run_jobs();
  EXPECT_EQ(released, 1);
}

// The first message queues a reload and the other nine find it still pending. Running the job ends
// that state, which is why a later change queues a new one.
TEST_F(SystemEventsTest, ABurstOfDeviceMessagesReloadsOnce) {
  SystemEvents system(ops());
  for (int i = 0; i < 10; ++i)
    system.handle(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  EXPECT_EQ(jobs.size(), 1u);
  run_jobs();
  EXPECT_EQ(reloads, 1);
  system.handle(WM_DEVICECHANGE, DBT_DEVICEARRIVAL);  // a later change is a new job
  run_jobs();
  EXPECT_EQ(reloads, 2);
}

TEST_F(SystemEventsTest, ADeviceChangeDuringARecordingWaitsForRest) {
  SystemEvents system(ops());
  stream_open = true;
  system.handle(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE);
  // The job finds the stream open and leaves the reload owed. on_idle then pays it once the stream
  // is closed, and only once: the last call finds nothing pending.
  run_jobs();
  system.on_idle();
  EXPECT_EQ(reloads, 0);
  stream_open = false;
  system.on_idle();
  EXPECT_EQ(reloads, 1);
  system.on_idle();
  EXPECT_EQ(reloads, 1);
}

TEST_F(SystemEventsTest, AFailedReloadIsLoggedAndTheNextChangeTriesAgain) {
  log::ScopedCapture capture(log::Level::INFO);
  SystemEvents system(ops());
  reload_throws = true;
  system.handle(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  run_jobs();
  ASSERT_EQ(capture.messages(), std::vector<std::string>{"device reload failed"});
  reload_throws = false;
  system.handle(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  run_jobs();
  // Two attempts, the failed one included. The failure must also clear the pending mark, or the
  // second message would be merged into a reload that never comes.
  EXPECT_EQ(reloads, 2);
}

// Both resumes are handled before the jobs run, yet each does its full work; they are not merged
// as a burst of device changes is.
TEST_F(SystemEventsTest, AResumeAlwaysReinstallsTheHooksAndReloads) {
  SystemEvents system(ops());
  system.handle(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
  system.handle(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND);
  run_jobs();
  EXPECT_EQ(reinstalls, 2);
  EXPECT_EQ(watchdog_resets, 2);
  EXPECT_EQ(reloads, 2);
}

// handle blocks the test's thread until the confirming job has run, so a second thread has to play
// the driver.
TEST_F(SystemEventsTest, LogoffWaitsForTheSaveOnTheDriverThread) {
  SystemEvents system(ops());
  std::thread driver([this] {
    std::unique_lock lock(mutex);
    // The save confirms once the driver reaches the job queued after Suspend.
    queued.wait(lock, [this] { return !jobs.empty(); });
    // run_jobs locks the mutex itself, so it has to be free first.
    lock.unlock();
    run_jobs();
  });
  EXPECT_EQ(system.handle(WM_QUERYENDSESSION, 0), 1);
  // Joining before the checks lets events and blocked be read without the lock.
  driver.join();
  EXPECT_EQ(events, std::vector<std::string_view>{"Suspend"});
  EXPECT_EQ(blocked, (std::vector<std::string>{"block", "unblock"}));
}

TEST_F(SystemEventsTest, LogoffWithAStuckDriverGivesUpAfterTheTimeOut) {
  log::ScopedCapture capture(log::Level::INFO);
  auto o = ops();
  o.save_timeout = std::chrono::milliseconds(20);
  SystemEvents system(std::move(o));
  EXPECT_EQ(system.handle(WM_QUERYENDSESSION, 0), 1);  // nobody runs the jobs
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"shutdown save did not confirm in time; allowing logoff"});
  // The shutdown block is lifted on the timeout path as well, so giving up does not leave it in
  // place.
  EXPECT_EQ(blocked, (std::vector<std::string>{"block", "unblock"}));
  run_jobs();  // the late confirmation touches nothing that is gone
}

// Keeps each handler under its message number so a test can call it directly. Registering a
// message twice would replace the entry, so four entries mean four different messages.
class RecordingSource final : public platform::SystemEventSource {
 public:
  std::map<unsigned, Handler> handlers;
  void on(unsigned message, Handler handler) override { handlers[message] = std::move(handler); }
  void block_shutdown(const std::string&) override {}
  void unblock_shutdown() override {}
  void release_sleep_delay() override {}
};

TEST_F(SystemEventsTest, RegistersTheFourMessages) {
  SystemEvents system(ops());
  RecordingSource source;
  system.register_with(source);
  ASSERT_EQ(source.handlers.size(), 4u);
  // A handler receives the two parameters but no message number, so each one must already be tied
  // to its own message. The answers and the two events show that the calls end up in handle.
  EXPECT_EQ(source.handlers.at(WM_POWERBROADCAST)(PBT_APMSUSPEND, 0), 1);
  EXPECT_EQ(source.handlers.at(WM_ENDSESSION)(1, 0), std::nullopt);
  EXPECT_EQ(events, (std::vector<std::string_view>{"Suspend", "Exit"}));
}

}  // namespace
}  // namespace sorrelvox
