/*
 * Runs the built program as a child process on a test X desktop and judges it from outside: by its
 * output lines, exit code, log and files. The fixture owns a temporary home, start() builds the
 * child's environment around it, and log_text() reads back what the core logged there. Tests that
 * quit, signal or shut down a running core first read its ready line, so that the request meets a
 * core that is already up. The first test needs no process and checks the console wording alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/startup/console_text.h"
#include "support/common/temp_dir.h"
#include "support/shell/shell_doubles.h"
#include "support/x11/child.h"
#include "support/x11/test_desktop.h"

namespace sorrelvox {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string PROGRAM = SORRELVOX_BINARY_DIR "/sorrelvox";

TEST(ConsoleText, LinesAndCommands) {
  EXPECT_EQ(ready_line({"ctrl+alt+d", "mouse4"}),
            "ядро запущено: зажмите Ctrl + Alt + D / Mouse 4 и говорите; q + Enter — выход");
  EXPECT_EQ(ready_line({}), "ядро запущено: зажмите — и говорите; q + Enter — выход");
  // A key name nobody knows is dropped from the list, which leaves the same line as no keys at
  // all.
  EXPECT_EQ(ready_line({"no such key"}), ready_line({}));
  EXPECT_EQ(pending_line(3), "3 записей ждут расшифровки");
  // Blanks around the word and its case do not count, nor does the carriage return in "EXIT\r".
  for (const char* yes : {"q", " Q ", "quit", "EXIT\r"})
    EXPECT_TRUE(is_exit_command(yes)) << yes;
  for (const char* no : {"", "qq", "exit now", "выход"})
    EXPECT_FALSE(is_exit_command(no)) << no;
}

// One user's private world for the real program: home, XDG folders, a
// runtime folder for the pipe, and the buses to use.
class CoreProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { x11test::TestDesktop::get(); }

  CoreProcessTest() {
    fs::create_directories(home.path() / "run");
    // Replacing the mode gives 0700 whatever the umask was; the XDG rules ask for a runtime folder
    // only its owner can enter.
    fs::permissions(home.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  }

  x11test::Child start(std::vector<std::pair<std::string, std::string>> extra = {}) {
    x11test::Child::Options options;
    options.argv = {PROGRAM};
    // The system bus address names a socket that does not exist, so a core under test stays off
    // the machine's real bus unless a test hands it another one.
    options.env = {
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", (home.path() / "config").string()},
        {"XDG_DATA_HOME", (home.path() / "data").string()},
        {"XDG_RUNTIME_DIR", (home.path() / "run").string()},
        {"XDG_SESSION_TYPE", "x11"},
        {"GSETTINGS_BACKEND", "memory"},
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sorrelvox-system-bus"},
        {"ASAN_OPTIONS", "detect_leaks=0"},
    };
    // An extra value replaces the entry of the same name, as DBUS_SYSTEM_BUS_ADDRESS does, or is
    // appended when there is none, as with DISPLAY. No name ends up in the list twice.
    for (auto& [name, value] : extra) {
      for (auto& pair : options.env) {
        if (pair.first == name) pair.second = value;
      }
      if (std::none_of(options.env.begin(), options.env.end(),
                       [&](const auto& pair) { return pair.first == name; })) {
        options.env.emplace_back(name, value);
      }
    }
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    return x11test::Child(options);
  }

  std::string log_text() const {
    std::ifstream in(home.path() / "data" / "Sorrelvox" / "logs" / "core.log");
    // A log that cannot be opened reads as an empty string, so a check that some text is absent
    // needs another that finds text.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TempDir home;
};

TEST_F(CoreProcessTest, StartsShowsTheTrayAndEndsOnQ) {
  // The tray manager comes before the core so that the icon has a tray to go to, and being
  // declared first it also outlives the child.
  shelltest::TrayManager tray;
  auto core = start();
  const auto ready = core.read_line(30s);
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, "[sorrelvox] " + ready_line({"ctrl+alt+d", "mouse4"}));
  // A first start writes the configuration with its defaults.
  EXPECT_TRUE(fs::exists(home.path() / "config" / "Sorrelvox" / "config.json"));
  core.write_stdin("q\n");
  EXPECT_EQ(core.wait(20s), 0);
  const std::string log = log_text();
  EXPECT_NE(log.find("first run: raising the interface for the wizard"), std::string::npos);
  EXPECT_EQ(log.find("tray icon failed to add"), std::string::npos) << log;
}

TEST_F(CoreProcessTest, ASecondStartExitsWithFourAndLeavesTheFirstAlone) {
  auto first = start();
  ASSERT_TRUE(first.read_line(30s));
  // Both cores get the same home and runtime folder, which is what makes the second one find the
  // first.
  auto second = start();
  EXPECT_EQ(second.read_line(30s), "[sorrelvox] ядро уже запущено");
  EXPECT_EQ(second.wait(20s), 4);
  EXPECT_FALSE(first.exited());
  first.write_stdin("quit\n");
  EXPECT_EQ(first.wait(20s), 0);
}

TEST_F(CoreProcessTest, NoDisplayExitsWithThree) {
  auto core = start({{"DISPLAY", ":9999"}});
  EXPECT_EQ(core.read_line(30s), "[sorrelvox] хук не установился: no X display :9999");
  EXPECT_EQ(core.wait(20s), 3);
}

TEST_F(CoreProcessTest, AnInterruptEndsTheCoreCleanly) {
  auto core = start();
  ASSERT_TRUE(core.read_line(30s));
  kill(core.pid(), SIGINT);
  EXPECT_EQ(core.wait(20s), 0);
}

TEST_F(CoreProcessTest, ShutdownOnTheSystemBusIsHeldUntilSavedThenEndsTheCore) {
  shelltest::PrivateBus system_bus;
  shelltest::BusDouble logind("logind", system_bus.address());
  auto core = start({{"DBUS_SYSTEM_BUS_ADDRESS", system_bus.address()}});
  ASSERT_TRUE(core.read_line(30s));
  // The signal may go out only once the core holds its delay; sent earlier, there would be nothing
  // to release.
  ASSERT_TRUE(logind.expect("inhibit shutdown delay"));
  logind.send("shutdown 1");
  // The delay goes once the driver has saved what it had; then the
  // session's end stops the core.
  EXPECT_TRUE(logind.expect("released shutdown"));
  EXPECT_EQ(core.wait(20s), 0);
}

TEST_F(CoreProcessTest, AWaylandSessionIsToldOnce) {
  auto core = start({{"XDG_SESSION_TYPE", "wayland"}});
  const auto notice = core.read_line(30s);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("X11"), std::string::npos) << *notice;
  ASSERT_TRUE(core.read_line(10s));  // the ready line
  core.write_stdin("q\n");
  EXPECT_EQ(core.wait(20s), 0);
  EXPECT_NE(log_text().find("the session is Wayland"), std::string::npos);
}

}  // namespace
}  // namespace sorrelvox
