// The overlapped named pipe of the Windows backend, under Windows or Wine.

#include <gtest/gtest.h>
#include <windows.h>

#include <future>
#include <string>
#include <variant>

#include "platform/pipe.h"
#include "platform/pipe_endpoint.h"

namespace sorrelvox::platform {
namespace {

// In process 42 the names end in 42-1, then 42-2. The process id keeps test runs side by side
// apart, and the counter does the same for tests within one run.
std::string unique_name() {
  static int counter = 0;
  return "\\\\.\\pipe\\sorrelvox-test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

// Unlike a bare catch of PipeClosed, this also reports timeouts, marked by a prefix so that a test
// can tell the two endings apart. "none" means the operation returned normally.
template <class F>
std::string ending(F&& operation) {
  try {
    operation();
  } catch (const PipeClosed& closed) {
    return closed.what();
  } catch (const PipeTimeout& timeout) {
    return std::string("timeout: ") + timeout.what();
  }
  return "none";
}

// A failed open, for whatever reason, is followed by a wait and another try; after 100 failures
// the helper throws. The handle is moved out because it lives inside the local variant.
PipeHandle open_client(const std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto opened = try_open_pipe(name);
    if (auto* handle = std::get_if<PipeHandle>(&opened)) return std::move(*handle);
    wait_for_pipe(name, 100);
  }
  throw std::runtime_error("pipe never opened");
}

class NamedPipeTest : public testing::Test {
 protected:
  NamedPipeTest() {
    // accept() waits for a client, so it runs on its own thread while this one connects. The
    // members declared below are already initialised when the constructor body starts.
    auto accepted = std::async(std::launch::async, [&] { return listener.accept(accept_stop); });
    client = open_client(listener.name());
    server = std::move(*accepted.get());
  }

  PipeListener listener{unique_name()};
  PipeEvent accept_stop;
  PipeHandle client;
  PipeHandle server;
  PipeEvent stop;
  PipeEvent dead;
};

TEST_F(NamedPipeTest, TheSingleInstanceIsFirstAndBusyWhileServing) {
  // While the fixture's instance is connected, a second listener on the name is refused, a second
  // client finds it busy, and a name nobody serves is reported as not found.
  EXPECT_THROW(PipeListener{listener.name()}, PipeBusy);
  const auto second = try_open_pipe(listener.name());
  ASSERT_TRUE(std::holds_alternative<PipeOpenFailure>(second));
  EXPECT_EQ(std::get<PipeOpenFailure>(second), PipeOpenFailure::busy);
  EXPECT_EQ(std::get<PipeOpenFailure>(try_open_pipe(unique_name())), PipeOpenFailure::not_found);
}

TEST_F(NamedPipeTest, TheClientSeesThisExecutableServing) {
  wchar_t self[MAX_PATH];
  // The returned length excludes the terminating null, so it can size the strings below directly.
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const auto image = pipe_server_image(client);
  EXPECT_TRUE(same_executable(image, std::filesystem::path(std::wstring(self, length))));
  // Windows paths do not depend on case, so the upper-case form must still count as the same
  // executable.
  std::wstring shouted(self, length);
  for (wchar_t& c : shouted)
    c = static_cast<wchar_t>(towupper(c));
  EXPECT_TRUE(same_executable(image, std::filesystem::path(shouted)));
  EXPECT_FALSE(same_executable(image, "C:/Windows/notepad-that-is-not.exe"));
}

TEST_F(NamedPipeTest, StopDeadlinesAndCancelsEndOperations) {
  OverlappedPipe server_end(server, stop, &dead);
  OverlappedPipe client_end(client, stop);
  client_end.write("ping");
  EXPECT_EQ(server_end.read(1000), "ping");
  // The read above took all the data, so a zero deadline runs out at once. That timeout also
  // cancels the channel, which the next read shows.
  EXPECT_EQ(ending([&] { server_end.read(0); }),
            "timeout: pipe operation still pending after 0 ms");
  EXPECT_EQ(ending([&] { server_end.read(1000); }), "cancelled");

  PipeEvent other_stop;
  // A new channel over the same handle works again: the cancelled state belongs to the channel,
  // not to the pipe handle.
  OverlappedPipe fresh(server, other_stop);
  auto reading = std::async(std::launch::async, [&] { return ending([&] { fresh.read(); }); });
  other_stop.set();
  EXPECT_EQ(reading.get(), "stopped");
}

TEST_F(NamedPipeTest, AWriteThatTimesOutEndsThePendingRead) {
  OverlappedPipe server_end(server, stop);
  auto reading = std::async(std::launch::async, [&] { return ending([&] { server_end.read(); }); });
  const std::string block(1 << 20, 'x');
  // rfind with position 0 looks only at the start of the text, so the result is 0 exactly when the
  // ending is a timeout.
  EXPECT_EQ(ending([&] {
              for (;;)
                server_end.write(block, 200);
            }).rfind("timeout: ", 0),
            0u);
  EXPECT_EQ(reading.get(), "cancelled");
}

TEST_F(NamedPipeTest, APeerThatHangsUpEndsThePendingRead) {
  OverlappedPipe server_end(server, stop);
  auto reading = std::async(std::launch::async, [&] { return ending([&] { server_end.read(); }); });
  client.close();
  // Error 109 is ERROR_BROKEN_PIPE, which Windows reports once the other end is closed.
  EXPECT_EQ(reading.get(), "winerror 109");
}

TEST_F(NamedPipeTest, AClientThatCameAndWentDoesNotWedgeTheNextAccept) {
  client.close();
  PipeEvent never;
  // Error 232 is ERROR_NO_DATA: the instance is still tied to the client that left. Closing the
  // server handle below releases it, after which the same listener accepts a new client.
  EXPECT_EQ(ending([&] { listener.accept(never); }), "accept: winerror 232");
  server.close();
  auto accepted = std::async(std::launch::async, [&] { return listener.accept(never); });
  PipeHandle next = open_client(listener.name());
  EXPECT_TRUE(accepted.get().has_value());
}

}  // namespace
}  // namespace sorrelvox::platform
