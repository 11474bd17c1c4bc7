// The published machine state under real threads: readers take no lock and
// must still see every record whole and never one that was freed.

#include "core/driver/state_cell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sorrelvox {
namespace {

std::shared_ptr<const State> numbered(Seq n) {
  State s = initial_state();
  s.next_seq = n;
  // A second field that must always agree with the first.
  s.enabled = n % 2 == 0;
  return std::make_shared<const State>(s);
}

TEST(StateCell, AReplacedStateLivesExactlyAsLongAsSomeoneHoldsIt) {
  StateCell cell(numbered(1));
  std::weak_ptr<const State> first = cell.load();
  const std::shared_ptr<const State> held = cell.load();
  cell.store(numbered(2));
  EXPECT_FALSE(first.expired()) << "a reader's copy keeps its state";
  EXPECT_EQ(held->next_seq, 1);
  EXPECT_EQ(cell.load()->next_seq, 2);

  std::weak_ptr<const State> second = cell.load();
  cell.store(numbered(3));
  EXPECT_TRUE(second.expired()) << "nobody held it, so the cell let it go";
  EXPECT_EQ(cell.load()->next_seq, 3);
}

TEST(StateCell, ManyReadersSeeWholeStatesInTheOrderTheyWereStored) {
  constexpr Seq LAST = 20000;
  // More readers than slots, so some wait for one.
  constexpr std::size_t READERS = StateCell::READER_SLOTS + 4;
  StateCell cell(numbered(0));
  std::atomic<int> faults{0};
  std::vector<std::thread> readers;
  for (std::size_t r = 0; r < READERS; ++r) {
    readers.emplace_back([&] {
      Seq seen = 0;
      while (seen != LAST) {
        const std::shared_ptr<const State> s = cell.load();
        if (s->next_seq < seen || s->enabled != (s->next_seq % 2 == 0)) ++faults;
        seen = s->next_seq;
      }
    });
  }
  for (Seq n = 1; n <= LAST; ++n)
    cell.store(numbered(n));
  for (std::thread& t : readers)
    t.join();
  EXPECT_EQ(faults.load(), 0);
}

}  // namespace
}  // namespace sorrelvox
