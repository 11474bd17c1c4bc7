/*
 * Runs the connection pool against a fake network and a clock moved by hand, so idle times pass
 * without waiting. Connections leave through acquire or acquire_fresh and come back through
 * release or discard, while warm prepares an idle one in advance. The tests follow single
 * connections by their ids and compare the network's created, connected and closed counters with
 * the pool's idle count.
 */
#include "core/stt/pool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fakes.h"

namespace sorrelvox {
namespace {

using test::FakeNetwork;
using test::ManualClock;

// The pool is built from the network and the clock, so it must stay declared after them; as the
// last member it is also destroyed first, while both still exist.
class SttPoolTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
  ManualClock clock;
  WarmConnectionPool pool{test::fake_factory(network), clock};
};

struct IdleCase {
  std::int64_t idle_ms;
  bool handed_out_again;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing parameter;
// without it the struct would be printed as raw bytes.
void PrintTo(const IdleCase& c, std::ostream* out) {
  *out << c.idle_ms << " ms idle";
}

class SttPoolIdleTest : public SttPoolTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(SttPoolIdleTest, ConnectionIdleUpToTheTimeToLiveIsReusedAndOlderOnesAreClosed) {
  PooledConnection first = pool.acquire();
  // The id has to be read before release, which moves the connection out of first.
  const int first_id = test::id_of(first.raw);
  pool.release(std::move(first.raw));
  clock.advance_ms(GetParam().idle_ms);

  PooledConnection again = pool.acquire();
  if (GetParam().handed_out_again) {
    EXPECT_TRUE(again.reused);
    EXPECT_EQ(test::id_of(again.raw), first_id);
    EXPECT_EQ(network->closed, 0);
  } else {
    EXPECT_FALSE(again.reused);
    EXPECT_NE(test::id_of(again.raw), first_id);
    EXPECT_EQ(network->closed, 1);
  }
  // Zero in both branches: a reused connection has left the idle list, and a stale one was removed
  // while its replacement is in the caller's hands.
  EXPECT_EQ(pool.idle_count(), 0u);
}

// The limit is inclusive: 60'000 ms idle is still reused, 60'100 ms is not.
INSTANTIATE_TEST_SUITE_P(SttIdleTimes, SttPoolIdleTest,
                         ::testing::Values(IdleCase{0, true}, IdleCase{59'999, true},
                                           IdleCase{60'000, true}, IdleCase{60'100, false},
                                           IdleCase{3'600'000, false}));

TEST_F(SttPoolTest, HandsOutTheMostRecentlyReleasedConnectionFirst) {
  PooledConnection a = pool.acquire();
  PooledConnection b = pool.acquire();
  const int a_id = test::id_of(a.raw);
  const int b_id = test::id_of(b.raw);
  pool.release(std::move(a.raw));
  clock.advance_ms(10);
  pool.release(std::move(b.raw));

  PooledConnection first = pool.acquire();
  PooledConnection second = pool.acquire();
  EXPECT_EQ(test::id_of(first.raw), b_id);
  EXPECT_EQ(test::id_of(second.raw), a_id);
  EXPECT_TRUE(first.reused);
  EXPECT_TRUE(second.reused);
}

TEST_F(SttPoolTest, DroppingStaleEntriesKeepsTheFreshOnesInOrder) {
  std::vector<PooledConnection> held;
  for (int i = 0; i < 3; ++i)
    held.push_back(pool.acquire());
  pool.release(std::move(held[0].raw));  // released at t, stale later
  clock.advance_ms(30'000);
  pool.release(std::move(held[1].raw));  // t + 30 s
  clock.advance_ms(1'000);
  pool.release(std::move(held[2].raw));  // t + 31 s
  // The idle ages are now 61.5 s, 31.5 s and 30.5 s, so only the first passes the 60 s limit.
  clock.advance_ms(30'500);              // now t + 61.5 s

  PooledConnection newest = pool.acquire();
  EXPECT_EQ(network->closed, 1);
  // Ids count up from 1 in order of creation, so held[2] is connection 3 and held[1] is connection
  // 2.
  EXPECT_EQ(test::id_of(newest.raw), 3);
  PooledConnection older = pool.acquire();
  EXPECT_EQ(test::id_of(older.raw), 2);
  EXPECT_TRUE(older.reused);
  EXPECT_EQ(pool.idle_count(), 0u);
}

// acquire hands back a connection that has not been opened yet; warm, by contrast, connects before
// it puts one in the idle list.
TEST_F(SttPoolTest, AcquireOnAnEmptyPoolDoesNotConnect) {
  PooledConnection connection = pool.acquire();
  EXPECT_FALSE(connection.reused);
  EXPECT_EQ(network->created, 1);
  EXPECT_EQ(network->connected, 0);
}

TEST_F(SttPoolTest, WarmOpensOneConnectedIdleConnectionOnlyWhenNoneIsUsable) {
  pool.warm();
  EXPECT_EQ(network->created, 1);
  EXPECT_EQ(network->connected, 1);
  EXPECT_EQ(pool.idle_count(), 1u);

  pool.warm();  // a fresh idle connection is there: nothing new
  EXPECT_EQ(network->created, 1);

  clock.advance_ms(60'001);  // now it is stale: closed and replaced
  pool.warm();
  EXPECT_EQ(network->closed, 1);
  EXPECT_EQ(network->created, 2);
  EXPECT_EQ(pool.idle_count(), 1u);

  PooledConnection warmed = pool.acquire();
  EXPECT_TRUE(warmed.reused);
  EXPECT_EQ(test::id_of(warmed.raw), 2);
}

// warm swallows the connect error, and the connection that failed to open is still closed rather
// than kept.
TEST_F(SttPoolTest, FailedWarmUpLeavesThePoolEmpty) {
  network->connect_fails = true;
  pool.warm();
  EXPECT_EQ(pool.idle_count(), 0u);
  EXPECT_EQ(network->closed, 1);
}

TEST_F(SttPoolTest, AcquireFreshLeavesTheIdleListAlone) {
  pool.warm();
  PooledConnection fresh = pool.acquire_fresh();
  EXPECT_FALSE(fresh.reused);
  // Connection 1 is the warmed one, still idle; a new one is made even though a usable one was
  // waiting.
  EXPECT_EQ(test::id_of(fresh.raw), 2);
  EXPECT_EQ(pool.idle_count(), 1u);
  EXPECT_EQ(network->closed, 0);
}

TEST_F(SttPoolTest, FailingClosesNeverPropagate) {
  network->close_throws = true;
  PooledConnection a = pool.acquire();
  PooledConnection b = pool.acquire();
  pool.release(std::move(a.raw));
  clock.advance_ms(61'000);
  EXPECT_NO_THROW(pool.acquire());  // drops the stale one through a failing close
  EXPECT_NO_THROW(pool.discard(std::move(b.raw)));
  EXPECT_NO_THROW(pool.warm());
  // The two closes are a, dropped as stale by acquire, and b, given to discard. A close that
  // throws still counts as done, and the pool stays usable for warm afterwards.
  EXPECT_EQ(network->closed, 2);
}

TEST_F(SttPoolTest, ParallelCallersShareThePoolWithoutLosingConnections) {
  constexpr int THREADS = 6;
  constexpr int ROUNDS = 300;
  std::vector<std::thread> workers;
  for (int t = 0; t < THREADS; ++t) {
    // t is captured by value because the loop changes it while earlier threads run; the rest is
    // shared by reference, which holds because the threads are joined before the test ends.
    workers.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        PooledConnection connection = (round % 7 == 0) ? pool.acquire_fresh() : pool.acquire();
        connection.raw->perform(HttpRequest{});
        // Adding t shifts the discarding rounds from thread to thread, so discards and releases
        // overlap.
        if ((round + t) % 5 == 0) {
          pool.discard(std::move(connection.raw));
        } else {
          pool.release(std::move(connection.raw));
        }
        if (round % 50 == 0) {
          // Each thread does this in rounds 0, 50, up to 250, so the clock moves 6 * 6 * 20 s =
          // 720 s in total and idle connections can go stale while others use the pool.
          clock.advance_ms(20'000);
          pool.warm();
        }
      }
    });
  }
  for (std::thread& worker : workers)
    worker.join();

  // One request per round gives 6 * 300 = 1800; a lost update in the fake or a failed perform
  // would show here. The counters are read only after the joins.
  EXPECT_EQ(network->served_by.size(), static_cast<std::size_t>(THREADS * ROUNDS));
  // Every connection ever made is either idle now or was closed exactly once.
  EXPECT_EQ(static_cast<std::size_t>(network->created - network->closed), pool.idle_count());
}

TEST_F(SttPoolTest, DestroyingThePoolClosesItsIdleConnections) {
  auto own = std::make_unique<WarmConnectionPool>(test::fake_factory(network), clock);
  own->warm();
  own.reset();
  EXPECT_EQ(network->closed, 1);
}

}  // namespace
}  // namespace sorrelvox
