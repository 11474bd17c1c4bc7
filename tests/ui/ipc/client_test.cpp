#include "ui/ipc/client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "core/ipc/server.h"
#include "platform/pipe_endpoint.h"
#include "support/common/child_process.h"
#include "support/common/temp_dir.h"

namespace sorrelvox::ui {
namespace {

using ipc::Message;
using std::chrono::milliseconds;

// What the client handed to its callbacks, with a way to wait for it.
class Heard {
 public:
  // The message and its thread id are appended under one lock, so the same index in both lists
  // belongs to the same delivery.
  void message(const Message& message) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(message);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  void disconnect() {
    const std::lock_guard lock(mutex_);
    ++disconnects_;
    changed_.notify_all();
  }
  // The predicate is checked before sleeping, so a message that came in before the call is not
  // missed. False after 20 seconds without enough messages.
  bool wait_messages(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return messages_.size() >= count; });
  }
  bool wait_disconnect() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return disconnects_ > 0; });
  }
  std::vector<Message> messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::thread::id> threads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
  }
  int disconnects() const {
    const std::lock_guard lock(mutex_);
    return disconnects_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
  std::vector<std::thread::id> threads_;
  int disconnects_ = 0;
};

// A core scripted byte by byte, on a thread of the test: accepts one
// client and runs `script` on the connection. The listener is open from
// construction, so a client can connect at once.
class ScriptedCore {
 public:
  using Script = std::function<void(platform::OverlappedPipe&)>;

  ScriptedCore(const std::string& name, Script script) : listener_(name) {
    thread_ = std::thread([this, script = std::move(script)] {
      std::optional<platform::PipeHandle> client = listener_.accept(stop_);
      if (!client.has_value()) return;
      platform::OverlappedPipe channel(*client, stop_);
      // An exception that leaves a thread function ends the process through std::terminate. A
      // closed pipe or a timeout is an ordinary end for a script, so both are absorbed.
      try {
        script(channel);
      } catch (const platform::PipeClosed&) {
      } catch (const platform::PipeTimeout&) {
      }
    });
  }
  ~ScriptedCore() {
    // Must come before the join: a thread still waiting in accept for a client that never came
    // would otherwise keep the join blocked.
    stop_.set();
    thread_.join();
  }

 private:
  platform::PipeListener listener_;
  platform::PipeEvent stop_;
  std::thread thread_;
};

// Reads the client's hello, then waits until the client hangs up and tells
// how it ended.
std::string read_hello(platform::OverlappedPipe& channel) {
  // Feeds the decoder until it yields a message, since one read may end inside a frame. Anything
  // read beyond the first message is dropped.
  ipc::FrameDecoder decoder;
  std::vector<Message> got;
  while (got.empty())
    got = decoder.feed(channel.read(10000));
  return std::string(ipc::message_type(got.front()));
}

// The loop discards what it reads and ends only by an exception. PipeClosed becomes the returned
// text; PipeTimeout is not caught here and passes up to the ScriptedCore thread.
std::string wait_for_hang_up(platform::OverlappedPipe& channel) {
  try {
    for (;;)
      channel.read(10000);
  } catch (const platform::PipeClosed& closed) {
    return closed.what();
  }
}

class ClientTest : public testing::Test {
 protected:
  // Reads name at the moment of the call, so a test that changes the address must do so before it
  // asks for options.
  IpcClient::Options options() {
    IpcClient::Options o;
    o.name = name;
    o.on_message = [this](const Message& message) { heard.message(message); };
    o.on_disconnect = [this] { heard.disconnect(); };
    o.app_version = "1.2.3";
    return o;
  }

  // The handler answers a message that carries a request id with its type under type_seen, and
  // gives no reply to one without. The server is already started when it is returned.
  std::unique_ptr<ipc::IpcServer> real_core() {
    ipc::IpcServer::Options o;
    o.name = name;
    o.core_version = "4.5.6";
    o.handler = [](const Message& message) -> std::optional<Message> {
      const auto id = ipc::request_id(message);
      if (!id.has_value()) return std::nullopt;
      return ipc::reply(*id, Message{{"type_seen", message["type"]}});
    };
    auto server = std::make_unique<ipc::IpcServer>(std::move(o));
    server->start();
    return server;
  }

  // Declared above name, whose initializer reads it: the folder's own name becomes the pipe name
  // on Windows, and elsewhere the socket lies inside the folder.
  sorrelvox::test::TempDir dir;
#ifdef _WIN32
  std::string name = "\\\\.\\pipe\\" + dir.path().filename().string();
#else
  std::string name = (dir / "core.sock").string();
#endif
  Heard heard;
};

TEST_F(ClientTest, NoCoreRunningIsCoreNotRunningAfterTheCountedDeadline) {
  IpcClient client(options());
  try {
    client.connect(200);
    FAIL() << "connected to nobody";
  } catch (const CoreNotRunning& error) {
    EXPECT_EQ(error.name(), name);
  }
  EXPECT_FALSE(client.connected());
}

TEST_F(ClientTest, ConnectsToTheCoreAndExchangesRequestsAndReplies) {
  auto core = real_core();
  IpcClient client(options());
  client.connect();
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(client.core_version(), "4.5.6");
  client.send(Message{{"type", "get_config"}, {"id", 11}});
  ASSERT_TRUE(heard.wait_messages(1));
  EXPECT_EQ(heard.messages()[0].dump(),
            R"({"type":"reply","id":11,"result":{"type_seen":"get_config"}})");
  EXPECT_NE(heard.threads()[0], std::this_thread::get_id());
}

TEST_F(ClientTest, MessagesBehindTheAckArriveBeforeConnectReturns) {
  ScriptedCore core(name, [](platform::OverlappedPipe& channel) {
    read_hello(channel);
    // Both frames go out in one write, so the push can reach the client in the same read as the
    // ack and must not be lost behind it.
    channel.write(ipc::encode_frame(ipc::hello_ack("7")) +
                  ipc::encode_frame(ipc::state_changed("recording", 2)));
    wait_for_hang_up(channel);
  });
  IpcClient client(options());
  client.connect();
  // No wait is needed: connect delivers this message on the calling thread before it returns, as
  // the thread check below confirms.
  const auto messages = heard.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(ipc::message_type(messages[0]), "state_changed");
  EXPECT_EQ(heard.threads()[0], std::this_thread::get_id());
  EXPECT_EQ(client.core_version(), "7");
}

struct RefusedAck {
  const char* name;
  std::string answer;  // bytes the core writes after the hello; "" says nothing
  const char* message;
};

class ClientRefusesAck : public ClientTest, public testing::WithParamInterface<RefusedAck> {};

TEST_P(ClientRefusesAck, WithProtocolMismatchAndClosesThePipe) {
  // Declared before the core so that it outlives the thread that sets it, which the core's
  // destructor joins.
  std::promise<std::string> ending;
  ScriptedCore core(name, [&](platform::OverlappedPipe& channel) {
    read_hello(channel);
    if (!GetParam().answer.empty()) channel.write(GetParam().answer);
    ending.set_value(wait_for_hang_up(channel));
  });
  IpcClient::Options o = options();
  o.handshake_timeout_ms = 200;
  IpcClient client(std::move(o));
  try {
    client.connect();
    FAIL() << "connected";
  } catch (const ProtocolMismatch& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
  // The client object still exists here, so the hang-up the core saw came from the failing connect
  // and not from the client's destructor.
  EXPECT_EQ(ending.get_future().get(), "zero-byte read: peer closed");
  EXPECT_FALSE(client.connected());
}

// The answers are a frame that states the mismatch, a frame of the wrong type and no bytes at all.
// They end in the same exception type and differ only in its text.
INSTANTIATE_TEST_SUITE_P(
    Answers, ClientRefusesAck,
    testing::Values(RefusedAck{"mismatch", ipc::encode_frame(ipc::protocol_mismatch()),
                               "core speaks a different protocol; restart the app"},
                    RefusedAck{"reply", ipc::encode_frame(ipc::reply(1)),
                               "unexpected first frame type 'reply'"},
                    RefusedAck{"silence", "", "no hello_ack within the handshake deadline"}),
    [](const testing::TestParamInfo<RefusedAck>& param) { return std::string(param.param.name); });

// A hang-up after the hello counts as no core running, unlike a core that stays connected but
// silent, which is reported as a protocol mismatch.
TEST_F(ClientTest, ACoreThatHangsUpDuringTheHandshakeIsNotRunning) {
  ScriptedCore core(name, [](platform::OverlappedPipe& channel) { read_hello(channel); });
  IpcClient client(options());
  EXPECT_THROW(client.connect(), CoreNotRunning);
}

TEST_F(ClientTest, CloseEndsTheReaderWithoutReportingADisconnect) {
  auto core = real_core();
  IpcClient client(options());
  client.connect();
  client.close();
  EXPECT_FALSE(client.connected());
  EXPECT_THROW(client.send(ipc::shutdown()), CoreNotRunning);
  EXPECT_EQ(heard.disconnects(), 0);
}

TEST_F(ClientTest, TheCoreGoingAwayIsReportedOnceAndLaterSendsFail) {
  auto core = real_core();
  IpcClient client(options());
  client.connect();
  core->stop();
  ASSERT_TRUE(heard.wait_disconnect());
  EXPECT_THROW(client.send(ipc::shutdown()), CoreNotRunning);
  EXPECT_FALSE(client.connected());
  client.close();
  EXPECT_EQ(heard.disconnects(), 1);
}

TEST_F(ClientTest, ConnectOnALiveConnectionReplacesItQuietly) {
  auto core = real_core();
  IpcClient client(options());
  client.connect();
  // Connecting again without a close drops the first connection. That is the client's own doing,
  // so it must not be reported as a disconnect.
  client.connect();
  client.send(Message{{"type", "get_config"}, {"id", 4}});
  ASSERT_TRUE(heard.wait_messages(1));
  EXPECT_EQ(heard.messages()[0]["id"], 4);
  EXPECT_EQ(heard.disconnects(), 0);
}

TEST_F(ClientTest, ConnectAgainAfterTheCoreCameBack) {
  auto core = real_core();
  IpcClient client(options());
  client.connect();
  core->stop();
  ASSERT_TRUE(heard.wait_disconnect());
  // The new server is built and started before the assignment destroys the old one, so this relies
  // on stop having released the name already.
  core = real_core();
  client.connect();
  client.send(Message{{"type", "audio_devices"}, {"id", 2}});
  ASSERT_TRUE(heard.wait_messages(1));
  EXPECT_EQ(heard.messages()[0]["id"], 2);
}

// The servers below run in a process of their own, from another executable.
class ForeignServer : public ClientTest {
 protected:
  // Waits for the ready line, so a connect right after this does not race the child's start. The
  // fatal ASSERT form cannot be used in a function that returns a value.
  std::unique_ptr<sorrelvox::test::ChildProcess> start(const char* mode) {
    auto child = std::make_unique<sorrelvox::test::ChildProcess>(
        std::vector<std::string>{SV_CORE_STAND_IN, mode, name});
    EXPECT_EQ(child->read_line(milliseconds(20000)), "ready");
    return child;
  }
};

TEST_F(ForeignServer, AnotherExecutableIsUntrustedAndHearsNothing) {
  auto child = start("raw");
  IpcClient::Options o = options();
  o.expected_image = "/proc/self/exe";
  IpcClient client(std::move(o));
  try {
    client.connect();
    FAIL() << "trusted a foreign server";
  } catch (const ServerUntrusted& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("pipe served by "), std::string::npos) << text;
    EXPECT_NE(text.find("core_stand_in, expected /proc/self/exe"), std::string::npos) << text;
  }
  // The child reports how much it received; 0 bytes means the client checked the server's
  // executable before it sent its hello.
  EXPECT_EQ(child->read_line(milliseconds(20000)), "received 0 bytes");
}

TEST_F(ForeignServer, TheExpectedExecutableVerifiesEvenThroughALink) {
  auto child = start("serve");
  std::filesystem::create_symlink(SV_CORE_STAND_IN, dir / "core-link");
  IpcClient::Options o = options();
  // The link's path differs from the path the server was started from, so comparing the two as
  // plain text would refuse the right executable.
  o.expected_image = dir / "core-link";
  IpcClient client(std::move(o));
  client.connect();
  client.send(Message{{"type", "get_config"}, {"id", 1}});
  ASSERT_TRUE(heard.wait_messages(1));
  EXPECT_EQ(heard.messages()[0]["result"]["echo"]["type"], "get_config");
  client.close();
}

TEST_F(ForeignServer, ASecondCoreFindsTheNameBusy) {
  auto child = start("serve");
  ipc::IpcServer::Options o;
  o.name = name;
  ipc::IpcServer second(std::move(o));
  EXPECT_THROW(second.start(), platform::PipeBusy);
  // The failed start must leave the first server working, which this connection shows.
  IpcClient client(options());
  client.connect();
  EXPECT_EQ(client.core_version(), VERSION);
}

// The pipe's access list on Linux is the peer-uid check: a core running as
// another user hangs up on this one before any handshake. Needs root, to
// run the core as nobody and still reach its private folder.
TEST_F(ForeignServer, ACoreOfAnotherUserRefusesThisOne) {
#ifdef _WIN32
  GTEST_SKIP() << "the Linux peer-uid check; the Windows pipe's access list is the pipe backend's";
#else
  // The same number as in the --reuid and --regid arguments below. The folder's owner and the
  // server's user must agree, or the server could not create its socket there.
  constexpr uid_t NOBODY = 65534;
  if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv";
  }
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const std::filesystem::path folder = dir / "nobody";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), NOBODY, NOBODY), 0);
  ::chmod(folder.c_str(), 0700);
  // Set before the child starts and before options() is called, as both take the address from
  // name.
  name = (folder / "core.sock").string();
  sorrelvox::test::ChildProcess core({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups", SV_CORE_STAND_IN, "serve", name});
  ASSERT_EQ(core.read_line(milliseconds(20000)), "ready");
  IpcClient client(options());
  // Root can reach the socket in spite of the 0700 folder, so the refusal comes from the server's
  // side.
  EXPECT_THROW(client.connect(), CoreNotRunning);
#endif
}

}  // namespace
}  // namespace sorrelvox::ui
