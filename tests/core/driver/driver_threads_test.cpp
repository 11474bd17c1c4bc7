// The FIFO and the loop under real threads: many producers, one driver
// thread. Every wait is bounded so a fault fails the test instead of hanging it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/driver/driver_fakes.h"
#include "support/log/capture.h"

namespace sorrelvox::machine_test {
namespace {

using namespace std::chrono_literals;

constexpr int PRODUCERS = 8;
// Must stay below 1'000'000, the room tag leaves for an item number; beyond that, items would be
// read as the next producer's.
constexpr int ITEMS_PER_PRODUCER = 2000;

// Events carry their producer and number in the seq of a HistoryWriteFailed,
// which is never stale and changes nothing in Idle.
Seq tag(int producer, int i) {
  // Producer 3 and item 42 give 3'000'042; dividing by 1'000'000 returns the producer and the
  // remainder the item.
  return static_cast<Seq>(producer) * 1'000'000 + i;
}

TEST(DriverQueue, ManyProducersKeepTheirOrderAndLoseNothing) {
  DriverQueue queue;
  std::vector<std::thread> producers;
  for (int p = 0; p < PRODUCERS; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < ITEMS_PER_PRODUCER; ++i) {
        // Events and service jobs alternate in the same queue. Only events carry a number, so
        // order is checked on the even items, while the jobs count towards the total.
        if (i % 2 == 0) {
          queue.push(Event{ev::HistoryWriteFailed{tag(p, i)}});
        } else {
          queue.push(ServiceJob{[] {}});
        }
      }
    });
  }
  std::vector<int> next_even(PRODUCERS, 0);
  int received = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (received < PRODUCERS * ITEMS_PER_PRODUCER && std::chrono::steady_clock::now() < deadline) {
    // An empty result only means that nothing came within 100 ms, so the loop goes round and
    // checks the deadline again.
    std::optional<DriverItem> item = queue.pop_for(100ms);
    if (!item) continue;
    ++received;
    if (const auto* e = std::get_if<Event>(&*item)) {
      const Seq seq = std::get<ev::HistoryWriteFailed>(*e).seq;
      const int p = static_cast<int>(seq / 1'000'000);
      const int i = static_cast<int>(seq % 1'000'000);
      ASSERT_EQ(i, next_even[p]) << "producer " << p << " out of order";
      next_even[p] += 2;
    }
  }
  for (auto& t : producers)
    t.join();
  EXPECT_EQ(received, PRODUCERS * ITEMS_PER_PRODUCER);
  // Nothing can be added after the joins, so an empty queue together with the exact count rules
  // out duplicates.
  EXPECT_FALSE(queue.try_pop().has_value());
}

TEST(DriverThreads, PostsFromManyThreadsRunInOrderOnTheDriverThread) {
  DriverRig rig;
  // Only the driver thread touches these, so they need no lock.
  std::vector<int> last(PRODUCERS, -1);
  int out_of_order = 0;
  int jobs_run = 0;
  std::thread::id job_thread;

  std::promise<std::thread::id> driver_thread;
  std::thread driver([&] {
    // Hands out the thread's id before run blocks, so the test can later compare it with the
    // thread the jobs ran on.
    driver_thread.set_value(std::this_thread::get_id());
    rig.driver->run();
  });
  const std::thread::id driver_id = driver_thread.get_future().get();

  // Readers of the published state run alongside, as the tray and the pipe do.
  std::atomic<bool> stop_readers{false};
  std::atomic<long> reads{0};
  std::thread reader([&] {
    while (!stop_readers) {
      if (rig.driver->state()->next_seq >= 1) ++reads;
    }
  });

  std::vector<std::thread> producers;
  for (int p = 0; p < PRODUCERS; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < ITEMS_PER_PRODUCER; ++i) {
        if (i % 4 == 0) {
          rig.driver->post(ev::EscPressed{});
        } else {
          // The numbers p and i are copied because the job may run after the loop has moved on;
          // the counters are shared by reference.
          rig.driver->post_job([&, p, i] {
            if (i <= last[p]) ++out_of_order;
            last[p] = i;
            job_thread = std::this_thread::get_id();
            ++jobs_run;
          });
        }
      }
    });
  }
  for (auto& t : producers)
    t.join();
  // Posted only after the producers are joined, so it stands behind their items in the queue and
  // no job is left unrun.
  rig.driver->post(ev::Exit{});

  // A thread's join has no time limit, so it is done in a helper whose future can be waited on for
  // 30 s.
  auto finished = std::async(std::launch::async, [&] { driver.join(); });
  ASSERT_EQ(finished.wait_for(30s), std::future_status::ready) << "the loop did not stop";
  stop_readers = true;
  reader.join();

  EXPECT_EQ(out_of_order, 0);
  // Every fourth item is an event, which leaves 12,000 jobs out of 16,000 items.
  EXPECT_EQ(jobs_run, PRODUCERS * ITEMS_PER_PRODUCER * 3 / 4);
  EXPECT_EQ(job_thread, driver_id);
  EXPECT_TRUE(rig.driver->shutdown_requested());
  EXPECT_EQ(rig.driver->state()->phase, Phase::Idle);
  EXPECT_FALSE(rig.driver->state()->enabled);
  EXPECT_GT(reads.load(), 0);
}

TEST(DriverThreads, TheLoopSurvivesAFailingDispatch) {
  DriverRig rig;
  log::ScopedCapture logs(log::Level::INFO);
  int publishes = 0;
  rig.driver->deps().publish_state = [&publishes](const State&) {
    // Only the first publication fails; the two after it show whether the loop is still working.
    if (++publishes == 1) throw std::runtime_error("interface gone");
  };
  // All three events are queued before the loop starts, so the first Esc is sure to be the one
  // that fails.
  rig.driver->post(ev::EscPressed{});
  rig.driver->post(ev::EscPressed{});
  rig.driver->post(ev::Exit{});
  std::thread driver([&] { rig.driver->run(); });
  auto finished = std::async(std::launch::async, [&] { driver.join(); });
  ASSERT_EQ(finished.wait_for(30s), std::future_status::ready) << "the loop did not stop";
  // One publication for each event, the failed one included, so Exit was still reached and
  // handled.
  EXPECT_EQ(publishes, 3);
  const auto messages = logs.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "event dispatch failed"), messages.end());
}

}  // namespace
}  // namespace sorrelvox::machine_test
