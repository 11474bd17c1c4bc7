/*
 * Checks the order and timing in which queued callbacks are handed out. Tests queue closures with
 * at(), collect the ready ones with due() and run them themselves, so the outcome shows both the
 * order of the returned jobs and what stays queued.
 */
#include "core/driver/scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorrelvox {
namespace {

TEST(Scheduler, FiresDueEntriesByTimeThenInsertionOrder) {
  Scheduler scheduler;
  std::vector<std::string> fired;
  auto mark = [&fired](std::string name) { return [&fired, name] { fired.push_back(name); }; };
  EXPECT_EQ(scheduler.next_deadline(), std::nullopt);
  scheduler.at(300, mark("c1"));
  scheduler.at(100, mark("a"));
  scheduler.at(300, mark("c2"));
  scheduler.at(200, mark("b"));
  scheduler.at(300, mark("c3"));
  scheduler.at(301, mark("d"));
  EXPECT_EQ(scheduler.next_deadline(), 100);

  // The bound is inclusive: 99 leaves the entry for 100 queued, while 300 hands out all three
  // entries set for 300 and keeps 301.
  EXPECT_TRUE(scheduler.due(99).empty());
  for (auto& job : scheduler.due(300))
    job();
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "b", "c1", "c2", "c3"}));
  EXPECT_EQ(scheduler.next_deadline(), 301);
  EXPECT_EQ(scheduler.size(), 1u);
}

TEST(Scheduler, AnEntryAddedWhileFiringWaitsForTheNextCall) {
  Scheduler scheduler;
  int fired = 0;
  scheduler.at(10, [&] {
    ++fired;
    scheduler.at(10, [&] { ++fired; });
  });
  // The callback calls at() while this loop walks the returned jobs, so the new entry must not
  // join them.
  for (auto& job : scheduler.due(10))
    job();
  EXPECT_EQ(fired, 1);
  for (auto& job : scheduler.due(10))
    job();
  EXPECT_EQ(fired, 2);
}

}  // namespace
}  // namespace sorrelvox
