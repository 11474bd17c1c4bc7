// The channel over a real connected pair from the Linux backend.

#include "platform/pipe.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <variant>

#include "platform/pipe_endpoint.h"
#include "support/common/temp_dir.h"

namespace sorrelvox::platform {
namespace {

// Members are built in declaration order and destroyed in reverse. The socket path comes from
// `dir`, so the directory exists before the listener binds in it and is removed only after both
// handles and the listener are gone.
struct ConnectedPair {
  test::TempDir dir;
  PipeListener listener{(dir / "sock").string()};
  PipeEvent accept_stop;
  PipeHandle client;
  PipeHandle server;

  ConnectedPair() {
    // Opening and accepting run one after the other on the same thread, so the listener has to
    // queue the connection until accept() picks it up.
    auto opened = try_open_pipe(listener.name());
    // A failed open makes std::get throw, which fails the test while the fixture is being built.
    client = std::get<PipeHandle>(std::move(opened));
    server = std::move(*listener.accept(accept_stop));
  }
};

// `pair` and the events stand before the channel that is built from them. Only the server channel
// gets a `dead` event; the client has its own stop event, so setting `stop` ends server operations
// alone.
class PipeTest : public testing::Test {
 protected:
  ConnectedPair pair;
  PipeEvent stop;
  PipeEvent dead;
  OverlappedPipe server{pair.server, stop, &dead};
  PipeEvent client_stop;
  OverlappedPipe client{pair.client, client_stop};
};

// Turns the end of an operation into text that can be compared. A PipeTimeout is not caught here:
// it leaves through the caller, or through get() when the operation runs under std::async.
template <class F>
std::string closed_reason(F&& operation) {
  try {
    operation();
  } catch (const PipeClosed& closed) {
    return closed.what();
  }
  return "no PipeClosed";
}

TEST_F(PipeTest, CarriesBytesBothWays) {
  client.write("ping");
  EXPECT_EQ(server.read(1000), "ping");
  server.write("pong");
  EXPECT_EQ(client.read(), "pong");
}

TEST_F(PipeTest, PendingReadEndsWhenThePeerCloses) {
  auto reading =
      std::async(std::launch::async, [&] { return closed_reason([&] { server.read(); }); });
  pair.client.close();
  EXPECT_EQ(reading.get(), "zero-byte read: peer closed");
}

TEST_F(PipeTest, StopEndsAReadWithoutDeadline) {
  auto reading =
      std::async(std::launch::async, [&] { return closed_reason([&] { server.read(); }); });
  // The event stays set, so the result is the same whether the read is already waiting or has not
  // begun yet.
  stop.set();
  EXPECT_EQ(reading.get(), "stopped");
}

TEST_F(PipeTest, StopBeatsDeathAndDeathBeatsData) {
  // The data is there before the first read, so a channel that looked at data first would return
  // it instead of throwing. `dead` is still set at the second read, which shows that stop wins
  // over it.
  client.write("data");
  dead.set();
  EXPECT_EQ(closed_reason([&] { server.read(); }), "connection dead");
  stop.set();
  EXPECT_EQ(closed_reason([&] { server.read(); }), "stopped");
}

TEST_F(PipeTest, ReadDeadlineZeroWithoutDataTimesOutAndCancelsTheChannel) {
  try {
    server.read(0);
    FAIL() << "no PipeTimeout";
  } catch (const PipeTimeout& timeout) {
    EXPECT_STREQ(timeout.what(), "pipe operation still pending after 0 ms");
  }
  // The bytes arrive after the timeout; a channel that was still usable would return them.
  client.write("late");
  EXPECT_EQ(closed_reason([&] { server.read(1000); }), "cancelled");
}

TEST_F(PipeTest, WriteToAPeerThatNeverReadsTimesOutAndEndsThePendingRead) {
  auto reading =
      std::async(std::launch::async, [&] { return closed_reason([&] { server.read(); }); });
  const std::string block(1 << 20, 'x');
  // Nobody reads the client end, so the buffers fill up and the loop can end only by an exception.
  EXPECT_THROW(
      {
        for (;;)
          server.write(block, 100);
      },
      PipeTimeout);
  EXPECT_EQ(reading.get(), "cancelled");
}

TEST_F(PipeTest, ConcurrentWritesNeverInterleave) {
  // Each write is larger than the socket buffer, so both writers wait
  // part-way; the lock keeps each one whole.
  const std::string a(300000, 'a');
  const std::string b(300000, 'b');
  std::thread first([&] { server.write(a); });
  std::thread second([&] { server.write(b); });
  std::string received;
  while (received.size() < a.size() + b.size())
    received += client.read(5000);
  first.join();
  second.join();
  // Either thread may win the lock, so the leading letter is not fixed. Both strings hold 300000
  // bytes: the first run must be exactly that long, and from there on only the last letter may
  // occur.
  const char lead = received.front();
  const std::size_t run = received.find_first_not_of(lead);
  EXPECT_EQ(run, a.size());
  EXPECT_EQ(received.find_first_not_of(received.back(), run), std::string::npos);
}

TEST_F(PipeTest, CancelFromAnotherThreadEndsEveryLaterOperation) {
  auto reading =
      std::async(std::launch::async, [&] { return closed_reason([&] { server.read(); }); });
  server.cancel_all();
  EXPECT_EQ(reading.get(), "cancelled");
  EXPECT_EQ(closed_reason([&] { server.write("x"); }), "cancelled");
}

TEST(PipeEventTest, StaysSetUntilReset) {
  PipeEvent event;
  EXPECT_FALSE(event.is_set());
  event.set();
  // Setting twice and resetting once shows that the event is a flag, not a counter.
  event.set();
  EXPECT_TRUE(event.is_set());
  event.reset();
  EXPECT_FALSE(event.is_set());
}

}  // namespace
}  // namespace sorrelvox::platform
