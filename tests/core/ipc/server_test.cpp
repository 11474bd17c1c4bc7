/*
 * Runs a real IpcServer against RawPeer clients that write chosen bytes, and checks both the
 * frames that come back and the callbacks that fire. The fixture starts one server per test, and
 * its handler and callbacks record into a shared Seen, on which the test thread waits instead of
 * sleeping. A client's messages reach the handler only after an accepted hello, and the fixture's
 * connect callback then sends a greeting, so a peer reads hello_ack, state_changed and then
 * replies. Tests that need other options stop the first server before they start another on the
 * same name.
 */
#include "core/ipc/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/ipc/raw_peer.h"
#include "support/common/temp_dir.h"

namespace sorrelvox::ipc {
namespace {

using test::RawPeer;

// What the server's handler and callbacks saw, with a way to wait for it.
class Seen {
 public:
  void connect() { bump(connects_); }
  void disconnect() { bump(disconnects_); }
  void message(const Message& message) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(message);
    changed_.notify_all();
  }

  bool wait_connects(int count) { return wait_for(connects_, count); }
  bool wait_disconnects(int count) { return wait_for(disconnects_, count); }
  int connects() const { return read(connects_); }
  int disconnects() const { return read(disconnects_); }
  // Returns a copy taken under the lock, so a test can inspect it while server threads go on
  // recording.
  std::vector<Message> messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  // The counter changes under the mutex that waiters hold while they test it, so a wake-up cannot
  // slip between a waiter's check and its sleep.
  void bump(int& counter) {
    const std::lock_guard lock(mutex_);
    ++counter;
    changed_.notify_all();
  }
  // Succeeds once the counter is at or past the count, at once if it already is. After 20 seconds
  // it returns false, which turns a hang into a failed expectation.
  bool wait_for(const int& counter, int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return counter >= count; });
  }
  int read(const int& counter) const {
    const std::lock_guard lock(mutex_);
    return counter;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int connects_ = 0;
  int disconnects_ = 0;
  std::vector<Message> messages_;
};

class ServerTest : public testing::Test {
 protected:
  // The name comes from the test's own temporary directory, so tests do not collide, and a server
  // restarted within one test gets the same name again.
  IpcServer::Options options() {
    IpcServer::Options o;
#ifdef _WIN32
    o.name = "\\\\.\\pipe\\" + dir.path().filename().string();
#else
    o.name = (dir / "core.sock").string();
#endif
    o.core_version = "9.9.9";
    // Records the message before acting on it, so one whose handling throws is still counted. Only
    // a get_config with an id earns a result; cue_test throws to reach the server's error path.
    o.handler = [this](const Message& message) -> std::optional<Message> {
      seen.message(message);
      const std::string_view type = message_type(message);
      if (type == "cue_test") throw std::runtime_error("handler broke");
      const auto id = request_id(message);
      if (type == "get_config" && id.has_value()) return reply(*id, Message{{"ok", true}});
      return std::nullopt;
    };
    o.on_connect = [this] {
      seen.connect();
      server->send(state_changed("idle"));
    };
    o.on_disconnect = [this] { seen.disconnect(); };
    return o;
  }

  void start(IpcServer::Options o) {
    // The pointer is set before start() runs because on_connect sends through it, and a client may
    // connect as soon as the server listens.
    server = std::make_unique<IpcServer>(std::move(o));
    server->start();
  }
  void SetUp() override {
    start(options());
  }
  void TearDown() override {
    server->stop();
  }

  // Members are destroyed in reverse order, so the server goes first, while the Seen its callbacks
  // write to and the directory that can hold its socket still exist.
  sorrelvox::test::TempDir dir;
  Seen seen;
  std::unique_ptr<IpcServer> server;
};

TEST_F(ServerTest, HelloAndARequestInOneWriteAreAnsweredAckGreetingReply) {
  RawPeer peer(server->name());
  Message request{{"type", "get_config"}, {"id", 3}};
  // Both frames travel in one write, so the server has to keep the bytes that follow the hello.
  // The greeting still comes before the reply to the request.
  peer.send_all({hello(), request});
  EXPECT_EQ(peer.next()->dump(), R"({"type":"hello_ack","protocol":1,"core_version":"9.9.9"})");
  EXPECT_EQ(message_type(*peer.next()), "state_changed");
  EXPECT_EQ(peer.next()->dump(), R"({"type":"reply","id":3,"result":{"ok":true}})");
  EXPECT_TRUE(server->connected());
}

TEST_F(ServerTest, AHelloSentOneByteAtATimeIsAccepted) {
  RawPeer peer(server->name());
  // Splits the frame at every possible point, inside the length header as well as the body, so the
  // server must collect partial reads.
  for (char byte : encode_frame(hello()))
    peer.send_bytes(std::string(1, byte));
  EXPECT_EQ(message_type(*peer.next()), "hello_ack");
}

struct BadStart {
  const char* name;
  std::string bytes;
};

class ServerBadStart : public ServerTest, public testing::WithParamInterface<BadStart> {};

TEST_P(ServerBadStart, IsDroppedWithoutAWordAndTheNextClientIsServed) {
  {
    RawPeer peer(server->name());
    peer.send_bytes(GetParam().bytes);
    // An end of stream as the very first result shows two things: the connection was closed, and
    // no error frame was written before that.
    EXPECT_EQ(peer.next(), std::nullopt);
  }
  RawPeer next(server->name());
  next.handshake();
  EXPECT_TRUE(seen.wait_connects(1));
}

// The explicit lengths keep the zero bytes, which would end a plain C string. A frame starts with
// a four-byte length, low byte first: 03 00 00 00 announces the three bytes [1], and 01 00 10 00
// announces 0x100001, or 1048577 bytes. That last case sends no body, so the header alone must
// cause the drop.
INSTANTIATE_TEST_SUITE_P(
    FirstFrames, ServerBadStart,
    testing::Values(BadStart{"toggle_dictation", encode_frame(toggle_dictation(true))},
                    BadStart{"core_role", encode_frame(hello("core"))},
                    BadStart{"not_an_object", std::string("\x03\0\0\0[1]", 7)},
                    BadStart{"zero_length", std::string("\0\0\0\0", 4)},
                    BadStart{"oversized_header", std::string("\x01\0\x10\0", 4)}),
    [](const testing::TestParamInfo<BadStart>& param) { return std::string(param.param.name); });

TEST_F(ServerTest, ASilentClientIsDroppedAtTheHandshakeDeadline) {
  server->stop();
  IpcServer::Options o = options();
  // Far below the 10 seconds that next() waits by default, so the peer sees the close and not a
  // PipeTimeout.
  o.handshake_timeout_ms = 200;
  start(std::move(o));
  {
    RawPeer silent(server->name());
    EXPECT_EQ(silent.next(), std::nullopt) << "dropped with nothing written";
  }
  RawPeer next(server->name());
  next.handshake();
  EXPECT_TRUE(seen.wait_connects(1));
}

TEST_F(ServerTest, ProtocolTwoGetsExactlyTheMismatchFrame) {
  RawPeer peer(server->name());
  Message old = hello();
  old["protocol"] = 2;
  // The request follows the bad hello in the same write, to show that nothing behind a refused
  // hello reaches the handler.
  peer.send_all({old, Message{{"type", "get_config"}, {"id", 1}}});
  EXPECT_EQ(peer.next()->dump(), R"({"type":"error","code":"protocol_mismatch"})");
  EXPECT_EQ(peer.next(), std::nullopt);
  EXPECT_EQ(seen.connects(), 0);
  EXPECT_TRUE(seen.messages().empty());
}

TEST_F(ServerTest, UnknownTypesAndASecondHelloAreAnsweredOnlyWhenTheyCarryAnId) {
  RawPeer peer(server->name());
  peer.handshake();
  ASSERT_EQ(message_type(*peer.next()), "state_changed");
  Message second = hello();
  second["id"] = 5;
  // The replies come back as 5, 6, 7, 8 with nothing between them, which proves that the messages
  // without an id drew no answer. Four of the seven reach the handler: cue_test and get_config,
  // each once with an id and once without.
  peer.send_all({second, Message{{"type", "no_such_verb"}}, Message{{"type", "nope"}, {"id", 6}},
                 Message{{"type", "cue_test"}, {"id", 7}}, Message{{"type", "cue_test"}},
                 Message{{"type", "get_config"}}, Message{{"type", "get_config"}, {"id", 8}}});
  EXPECT_EQ(peer.next()->dump(), R"({"type":"reply","id":5,"error":"unknown_type"})");
  EXPECT_EQ(peer.next()->dump(), R"({"type":"reply","id":6,"error":"unknown_type"})");
  EXPECT_EQ(peer.next()->dump(), R"({"type":"reply","id":7,"error":"internal_error"})");
  EXPECT_EQ(peer.next()->dump(), R"({"type":"reply","id":8,"result":{"ok":true}})");
  // The handler saw the legal types only, the failing one included.
  EXPECT_EQ(seen.messages().size(), 4u);
}

TEST_F(ServerTest, AFramingErrorAfterTheHandshakeEndsTheConnectionOnce) {
  {
    RawPeer peer(server->name());
    peer.handshake();
    // The header correctly announces two bytes, but {] is not JSON, so the fault lies in the body.
    // The greeting is still delivered before the close.
    peer.send_bytes(std::string("\x02\0\0\0{]", 6));
    EXPECT_EQ(message_type(*peer.next()), "state_changed");
    EXPECT_EQ(peer.next(), std::nullopt);
  }
  ASSERT_TRUE(seen.wait_disconnects(1));
  EXPECT_FALSE(server->connected());
  RawPeer next(server->name());
  next.handshake();
  EXPECT_TRUE(seen.wait_connects(2));
}

TEST_F(ServerTest, AfterTheInterfaceExitsANewOneCanConnect) {
  {
    RawPeer peer(server->name());
    peer.handshake();
    peer.hang_up();
  }
  // The server learns of the hang-up on its own thread, so connected() is meaningful only after
  // the callback has been seen.
  ASSERT_TRUE(seen.wait_disconnects(1));
  EXPECT_FALSE(server->connected());
  EXPECT_FALSE(server->send(history_changed()));
  RawPeer next(server->name());
  next.handshake();
  EXPECT_TRUE(seen.wait_connects(2));
  EXPECT_EQ(seen.disconnects(), 1);
}

TEST_F(ServerTest, AFrameOverTheCapIsRefusedAndTheConnectionStays) {
  RawPeer peer(server->name());
  peer.handshake();
  ASSERT_EQ(message_type(*peer.next()), "state_changed");
  Message big = history_changed();
  // The padding alone fills the cap, so the JSON around it pushes the frame over. The next frame
  // the peer reads is the small one, so no part of the refused frame was sent.
  big["pad"] = std::string(MAX_FRAME_BYTES, 'x');
  EXPECT_FALSE(server->send(big));
  EXPECT_TRUE(server->send(history_changed()));
  EXPECT_EQ(peer.next()->dump(), R"({"type":"history_changed"})");
}

TEST_F(ServerTest, A257thWaitingFrameDropsTheConnection) {
  server->stop();
  IpcServer::Options o = options();
  o.write_timeout_ms = 60000;  // only the queue may end this connection
  // Replaces the fixture's callback so that no greeting takes part in the queue count.
  o.on_connect = [this] { seen.connect(); };
  start(std::move(o));
  RawPeer peer(server->name());
  peer.handshake();
  ASSERT_TRUE(seen.wait_connects(1));
  // The writer takes this frame and stays inside its write, since the peer
  // reads nothing and the frame is bigger than the socket's buffer.
  Message blocker = history_changed();
  // The remaining 100 bytes leave room for the other 35 characters of the JSON, which keeps the
  // frame within the cap.
  blocker["pad"] = std::string(MAX_FRAME_BYTES - 100, 'x');
  ASSERT_TRUE(server->send(blocker));
  // An empty queue means the writer has taken the blocker out, so the loop below has the full
  // capacity to fill and the send after it is the first that does not fit.
  while (server->queued_frames() != 0)
    std::this_thread::yield();
  for (std::size_t i = 0; i < OUTBOUND_QUEUE_MAX; ++i) {
    ASSERT_TRUE(server->send(menu_command(static_cast<std::int64_t>(i)))) << i;
  }
  EXPECT_FALSE(server->send(menu_command(999)));
  ASSERT_TRUE(seen.wait_disconnects(1));
  EXPECT_EQ(seen.disconnects(), 1);
  EXPECT_FALSE(server->connected());
}

TEST_F(ServerTest, ASecondServerOnTheNameIsBusy) {
  IpcServer second(options());
  EXPECT_THROW(second.start(), platform::PipeBusy);
  // The failed start must leave the first server working, so a client still gets its handshake
  // there.
  RawPeer peer(server->name());
  peer.handshake();
}

TEST_F(ServerTest, StopEndsTheLiveConnectionAndASecondStopReturns) {
  RawPeer peer(server->name());
  peer.handshake();
  ASSERT_EQ(message_type(*peer.next()), "state_changed");
  server->stop();
  // Read without waiting, so stop() must not return before the disconnect callback has run.
  EXPECT_EQ(seen.disconnects(), 1);
  EXPECT_EQ(peer.next(), std::nullopt);
  server->stop();
  EXPECT_FALSE(server->send(history_changed()));
}

}  // namespace
}  // namespace sorrelvox::ipc
