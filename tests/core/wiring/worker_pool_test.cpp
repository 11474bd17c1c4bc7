// The transcription worker pool: named threads, order, containment of a
// throwing job, and shutdown that abandons what is still queued.

#include "core/wiring/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "log/log.h"
#include "support/log/capture.h"

namespace sorrelvox {
namespace {

using namespace std::chrono_literals;

bool eventually_true(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A latch the test opens when it chooses; every wait is bounded.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex);
    // The predicate makes a release that came before the wait count too; false means ten seconds
    // passed without one.
    return cv.wait_for(lock, 10s, [this] { return open; });
  }
};

TEST(WorkerPool, ThreeNamedWorkersRunJobsSideBySide) {
  log::ScopedCapture logs(log::Level::INFO);
  WorkerPool pool;
  EXPECT_EQ(pool.workers(), 3u);
  Gate gate;
  std::atomic<int> inside{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < 3; ++i) {
    // The job shares the promise, which would otherwise end with this loop iteration while the job
    // still needs it.
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    pool.submit([&, finished] {
      ++inside;
      log::get_logger("sorrelvox.test").info("job running");
      gate.wait();
      finished->set_value();
    });
  }
  // Each job stays at the gate, so the count reaches 3 only if three workers run at the same time.
  ASSERT_TRUE(eventually_true([&] { return inside == 3; }));
  gate.release();
  for (auto& f : done)
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  // Each job logs before it fulfils its promise, so all three records are in by now.
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records)
    EXPECT_EQ(r.thread, "sorrelvox-stt");
}

TEST(WorkerPool, AThrowingJobIsLoggedAndTheWorkerGoesOn) {
  log::ScopedCapture logs(log::Level::INFO);
  // With a single worker, the second job can run only if the same thread survived the first one's
  // exception.
  WorkerPool pool(1);
  std::promise<void> later;
  pool.submit([] { throw std::runtime_error("secret text"); });
  pool.submit([&] { later.set_value(); });
  ASSERT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
  const auto messages = logs.messages();
  ASSERT_EQ(messages.size(), 1u);
  // The message is a fixed text; what the exception said must not reach the log.
  EXPECT_EQ(messages[0], "worker job failed");
}

TEST(WorkerPool, ShutdownAbandonsQueuedJobsAndWaitsForRunningOnes) {
  WorkerPool pool(1);
  Gate gate;
  std::atomic<bool> first_done{false};
  std::atomic<int> later_ran{0};
  std::promise<void> started;
  pool.submit([&] {
    started.set_value();
    gate.wait();
    first_done = true;
  });
  // Waiting for the first job to start takes it off the queue, so shutdown counts the 4 later jobs
  // and not 5.
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  for (int i = 0; i < 4; ++i)
    pool.submit([&] { ++later_ran; });
  // The running job ends only once the queue is closed, so nothing queued
  // can slip in behind it.
  std::thread opener([&] {
    // This runs on a thread of its own because shutdown() blocks until the running job ends, and
    // that job waits for the gate.
    EXPECT_TRUE(eventually_true([&] { return pool.closed(); }));
    gate.release();
  });
  EXPECT_EQ(pool.shutdown(), 4u);
  EXPECT_TRUE(first_done) << "the running job finished first";
  EXPECT_EQ(later_ran, 0);
  // After shutdown a submit throws, so a caller learns that its job will not run.
  EXPECT_THROW(pool.submit([] {}), PoolClosed);
  EXPECT_EQ(pool.shutdown(), 0u) << "a second shutdown does nothing";
  opener.join();
}

}  // namespace
}  // namespace sorrelvox
