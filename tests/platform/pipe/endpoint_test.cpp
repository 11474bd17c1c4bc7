// Naming, claiming and opening the core's socket on Linux.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <variant>

#include "platform/pipe_endpoint.h"
#include "support/common/temp_dir.h"

namespace sorrelvox::platform {
namespace {

// Sets a variable, or unsets it for nullptr, and puts the earlier state back on destruction.
// Nested instances for one name unwind correctly because they are destroyed in reverse order. Only
// the pointer to the name is kept, so the name must outlive the object, as a string literal does.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_.has_value()) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Leaves a socket file behind with nobody listening, as a crashed core does.
void leave_stale_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // Binding creates the socket file, and closing the descriptor does not remove it. As listen is
  // never called, a later connect finds the file but is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(PipeName, LivesInTheRuntimeFolderWithUidAndSession) {
  const std::string uid = std::to_string(::getuid());
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/77");
  {
    ScopedEnv session("XDG_SESSION_ID", "c2");
    EXPECT_EQ(default_pipe_name(), "/run/user/77/sorrelvox-" + uid + "-c2");
  }
  ScopedEnv no_session("XDG_SESSION_ID", nullptr);
  {
    // Without a session the display names the socket. Slashes and colons become underscores while
    // dots stay, so "../:0/x" turns into "..__0_x" and cannot add a path component.
    ScopedEnv display("DISPLAY", "../:0/x");
    EXPECT_EQ(default_pipe_name(), "/run/user/77/sorrelvox-" + uid + "-..__0_x");
  }
  // With neither a session nor a display, the last part is a plain 0.
  ScopedEnv no_display("DISPLAY", nullptr);
  EXPECT_EQ(default_pipe_name(), "/run/user/77/sorrelvox-" + uid + "-0");
}

TEST(PipeName, FallsBackToAPrivateFolderUnderTheTemporaryFolder) {
  test::TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv session("XDG_SESSION_ID", "5");
  const std::string uid = std::to_string(::getuid());
  const std::string name = default_pipe_name();
  EXPECT_EQ(name, (tmp / ("sorrelvox-" + uid) / ("sorrelvox-" + uid + "-5")).string());
  { PipeListener listener(name); }
  // The listener has come and gone by now: its folder remains, private to the user, while the
  // socket is removed. lstat would report a link as itself instead of following it.
  struct stat info {};
  ASSERT_EQ(::lstat((tmp / ("sorrelvox-" + uid)).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(name)) << "the listener removes its socket";
}

TEST(PipeListenerTest, RefusesAFolderOpenToOthersOrALink) {
  test::TempDir tmp;
  // The mode is set explicitly afterwards, so the result does not depend on the umask. With 0755
  // others can read and enter the folder, which is enough for a refusal.
  std::filesystem::create_directory(tmp / "open");
  ::chmod((tmp / "open").c_str(), 0755);
  EXPECT_THROW(PipeListener((tmp / "open" / "s").string()), PipeFolderUnsafe);
  std::filesystem::create_directory(tmp / "real");
  std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
  EXPECT_THROW(PipeListener((tmp / "link" / "s").string()), PipeFolderUnsafe);
}

TEST(PipeListenerTest, ASecondListenerOnALiveNameIsBusy) {
  test::TempDir tmp;
  const std::string name = (tmp / "s").string();
  PipeListener first(name);
  // Caught by hand instead of with EXPECT_THROW, because the name carried by the exception is
  // checked too.
  try {
    PipeListener second(name);
    FAIL() << "no PipeBusy";
  } catch (const PipeBusy& busy) {
    EXPECT_EQ(busy.name(), name);
  }
  // The refused listener left the live socket alone.
  EXPECT_TRUE(std::holds_alternative<PipeHandle>(try_open_pipe(name)));
}

TEST(PipeListenerTest, TakesOverAStaleSocketButNotAFileSquattingOnTheName) {
  test::TempDir tmp;
  const std::string stale = (tmp / "stale").string();
  leave_stale_socket(stale);
  EXPECT_TRUE(std::holds_alternative<PipeOpenFailure>(try_open_pipe(stale)));
  PipeListener listener(stale);
  EXPECT_TRUE(std::holds_alternative<PipeHandle>(try_open_pipe(stale)));

  const std::string squatted = (tmp / "squat").string();
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // listener meets it.
  std::ofstream(squatted) << "not a socket";
  // The braces are needed: with parentheses this could be parsed as declaring a new variable
  // called squatted.
  EXPECT_THROW(PipeListener{squatted}, PipeBusy);
  EXPECT_TRUE(std::filesystem::is_regular_file(squatted));
}

TEST(PipeOpen, NoServerIsNotFound) {
  test::TempDir tmp;
  const auto opened = try_open_pipe((tmp / "nobody").string());
  ASSERT_TRUE(std::holds_alternative<PipeOpenFailure>(opened));
  EXPECT_EQ(std::get<PipeOpenFailure>(opened), PipeOpenFailure::not_found);
}

TEST(PipePeer, BothEndsSeeThisUserAndThisExecutable) {
  test::TempDir tmp;
  PipeListener listener((tmp / "s").string());
  // Connecting succeeds before accept is called, because the connection waits in the listening
  // socket's queue. That lets one thread play both ends.
  PipeHandle client = std::get<PipeHandle>(try_open_pipe(listener.name()));
  PipeEvent stop;
  const auto server = listener.accept(stop);
  ASSERT_TRUE(server.has_value());
  EXPECT_TRUE(peer_is_this_user(*server));
  const auto image = pipe_server_image(client);
  // The test process is client and server at once, so the server's image has to be this very
  // executable; the shell is the counterexample.
  EXPECT_TRUE(same_executable(image, "/proc/self/exe"));
  EXPECT_FALSE(same_executable(image, "/bin/sh"));
}

TEST(PipePeer, SameExecutableFollowsLinks) {
  test::TempDir tmp;
  std::filesystem::create_symlink("/proc/self/exe", tmp / "alias");
  EXPECT_TRUE(same_executable(tmp / "alias", std::filesystem::read_symlink("/proc/self/exe")));
  // A path that does not exist compares as different and raises no error.
  EXPECT_FALSE(same_executable(tmp / "missing", "/proc/self/exe"));
}

TEST(PipeListenerTest, AcceptReturnsNothingOnceStopped) {
  test::TempDir tmp;
  PipeListener listener((tmp / "s").string());
  PipeEvent stop;
  // The event is set before the call and no client connects, so accept can only return because it
  // sees an event that is already set.
  stop.set();
  EXPECT_FALSE(listener.accept(stop).has_value());
}

}  // namespace
}  // namespace sorrelvox::platform
