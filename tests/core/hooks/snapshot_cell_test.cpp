/*
 * Checks the snapshot of hook state and the cell that passes it from a publishing thread to a
 * reading one. A publish replaces the current snapshot, while a guard from read keeps the one it
 * saw alive until the guard is gone. The tests move from comparing snapshots by value, through
 * publishing and lifetime, to a run with two threads.
 */
#include "core/hooks/snapshot_cell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/hooks/binding_wire.h"

namespace sorrelvox {
namespace {

TEST(HookSnapshot, DefaultsAndDerivedBoundSet) {
  HookSnapshot empty;
  EXPECT_TRUE(empty.suppress);
  EXPECT_FALSE(empty.recording);
  EXPECT_FALSE(empty.capture);
  EXPECT_EQ(empty.bindings(), EMPTY_TABLE);
  EXPECT_TRUE(empty.bound_codes().empty());

  HookSnapshot bound{.table = share_table(table_from_wire(default_bindings()))};
  // The codes come out in ascending order, so the letters precede mouse 4 at 4099.
  EXPECT_EQ(bound.bound_codes(), (std::vector<KeyCode>{'B', 'D', 'T', 'X', 'Z', 4099}));
  EXPECT_TRUE(bound.bound(4099));
  EXPECT_FALSE(bound.bound(4100));

  // Equality looks at what is bound, not at which table object holds it.
  HookSnapshot same{.table = share_table(table_from_wire(default_bindings()))};
  EXPECT_EQ(bound, same);
  EXPECT_NE(bound, empty);
  EXPECT_EQ(empty, HookSnapshot{.table = share_table(BindingTable{})});
  // Reusing the same table object leaves one flag as the sole difference, so each of the three
  // flags must count towards equality by itself.
  EXPECT_NE(same, (HookSnapshot{.table = same.table, .capture = true}));
  EXPECT_NE(same, (HookSnapshot{.table = same.table, .suppress = false}));
  EXPECT_NE(same, (HookSnapshot{.table = same.table, .recording = true}));
}

TEST(HookSnapshotCell, ReadersSeeThePublishedSnapshot) {
  HookSnapshotCell cell;
  {
    // A cell nobody has published to already holds a default snapshot, so a reader can start
    // before the first publish.
    auto guard = cell.read();
    EXPECT_TRUE(guard->suppress);
    EXPECT_EQ(guard->bindings(), EMPTY_TABLE);
  }
  auto table = share_table(table_from_wire(default_bindings()));
  auto next = std::make_shared<const HookSnapshot>(
      HookSnapshot{.table = table, .suppress = false, .recording = true});
  cell.publish(next);
  EXPECT_EQ(cell.current(), next);
  {
    auto guard = cell.read();
    // Comparing addresses shows that the guard refers to the published object itself and not to a
    // copy.
    EXPECT_EQ(&guard.get(), next.get());
    EXPECT_FALSE(guard->suppress);
    EXPECT_TRUE(guard->bound(4099));
  }
  // Publishing null restores the defaults, which spares readers a null check.
  cell.publish(nullptr);
  EXPECT_TRUE(cell.current()->suppress);
  EXPECT_TRUE(cell.read()->bound_codes().empty());
}

TEST(HookSnapshotCell, AReadSnapshotOutlivesItsReplacement) {
  HookSnapshotCell cell(std::make_shared<const HookSnapshot>(HookSnapshot{.capture = true}));
  // A weak pointer adds no owner, and the shared pointer from current() dies with this statement,
  // so expired() reports on the cell and its reader alone.
  std::weak_ptr<const HookSnapshot> first = cell.current();
  auto guard = cell.read();
  for (int i = 0; i < 5; ++i)
    cell.publish(std::make_shared<const HookSnapshot>());
  // Still announced by the reader, so still alive.
  EXPECT_FALSE(first.expired());
  EXPECT_TRUE(guard->capture);
}

TEST(HookSnapshotCell, ReplacedSnapshotsAreFreedOnceNoLongerRead) {
  HookSnapshotCell cell;
  std::weak_ptr<const HookSnapshot> first;
  {
    auto snapshot = std::make_shared<const HookSnapshot>(HookSnapshot{.recording = true});
    first = snapshot;
    // Moved so that the test keeps no strong reference; a leftover one would hold the snapshot
    // alive and fail the expiry check below.
    cell.publish(std::move(snapshot));
    auto guard = cell.read();
    EXPECT_TRUE(guard->recording);
  }
  // The guard went out of scope before this call, so this publish must release the old snapshot
  // itself, without waiting for a later one.
  cell.publish(std::make_shared<const HookSnapshot>());
  EXPECT_TRUE(first.expired());
}

// A writer publishes many snapshots while the reader reads each edge's
// snapshot. Every snapshot is built so its fields agree with one another;
// a torn or freed snapshot would break that (or trip the sanitizers).
TEST(HookSnapshotCell, ConcurrentPublishingNeverShowsATornOrFreedSnapshot) {
  const auto with_ptt = share_table(table_from_wire(WireBindings{{"ptt", {"mouse4"}}}));
  const auto without = share_table(table_from_wire(WireBindings{}));
  // An odd number sets the three flags and binds mouse 4; an even one clears them and binds
  // nothing. One field therefore predicts the others.
  auto make = [&](int i) {
    bool odd = (i % 2) == 1;
    return std::make_shared<const HookSnapshot>(HookSnapshot{
        .table = odd ? with_ptt : without, .suppress = odd, .recording = odd, .capture = odd});
  };
  HookSnapshotCell cell(make(0));
  constexpr int PUBLISHES = 20000;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};

  std::thread reader([&] {
    while (!done.load(std::memory_order_acquire)) {
      auto guard = cell.read();
      const HookSnapshot& s = *guard;
      bool odd = s.suppress;
      EXPECT_EQ(s.recording, odd);
      EXPECT_EQ(s.capture, odd);
      EXPECT_EQ(s.bound(4099), odd);
      reads.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // The reader is under way before the first publish, however the threads
  // are scheduled.
  while (reads.load(std::memory_order_relaxed) == 0)
    std::this_thread::yield();
  for (int i = 1; i <= PUBLISHES; ++i)
    cell.publish(make(i));
  // This release store pairs with the reader's acquire load. The join must follow before the cell
  // and counters leave scope, since the reader uses them by reference.
  done.store(true, std::memory_order_release);
  reader.join();
  // The last number published is 20000, which is even, so suppress must end up false.
  EXPECT_EQ(cell.current()->suppress, (PUBLISHES % 2) == 1);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace sorrelvox
