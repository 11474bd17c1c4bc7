/*
 * Brings up the desktop's two servers in turn and takes them down again. Each is started with the
 * number of a pipe descriptor in its arguments and reports one line there, which doubles as the
 * sign that it is up. The display number feeds child_env(), which the bus is started with, so Xvfb
 * has to come first. The results are also exported into this process's own environment.
 */
#include "support/x11/test_desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace sorrelvox::x11test {
namespace {

// Applies to each server separately, so the constructor can wait up to 30 seconds for the two
// reports.
constexpr std::chrono::milliseconds START_TIMEOUT{15000};

std::filesystem::path make_scratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sorrelvox-x11-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  return pattern;
}

// Starts `argv` with one extra descriptor on which it reports one line (its
// display number, its bus address), and reads that line.
std::pair<std::unique_ptr<Child>, std::string> start_reporting(
    std::vector<std::string> argv, const std::string& fd_placeholder,
    std::vector<std::pair<std::string, std::string>> env, const std::filesystem::path& log) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // With descriptor 7, "--print-address=@FD@" becomes "--print-address=7"; an argument without the
  // placeholder stays as it is.
  for (auto& arg : argv) {
    const auto at = arg.find(fd_placeholder);
    if (at != std::string::npos) arg.replace(at, fd_placeholder.size(), std::to_string(report[1]));
  }
  auto child = std::make_unique<Child>(
      Child::Options{argv, std::move(env), false, false, log.string(), report[1], true});
  ::close(report[1]);
  std::string buffer;
  // Our copy of the write end is closed by now, so a server that dies without reporting gives end
  // of file instead of using up the deadline.
  auto line = read_line_from(report[0], buffer, START_TIMEOUT);
  ::close(report[0]);
  if (!line || line->empty()) {
    throw std::runtime_error(argv[0] + " did not start; see " + log.string());
  }
  return {std::move(child), *line};
}

}  // namespace

TestDesktop& TestDesktop::get() {
  // If the constructor throws, the static stays uninitialised and the next call tries again.
  static std::unique_ptr<TestDesktop> desktop(new TestDesktop());
  return *desktop;
}

TestDesktop::TestDesktop() : scratch_(make_scratch()) {
  std::filesystem::create_directories(scratch_ / "home");
  std::filesystem::create_directories(scratch_ / "run");
  std::filesystem::permissions(scratch_ / "run", std::filesystem::perms::owner_all);

  auto [xvfb, number] = start_reporting({"Xvfb", "-displayfd", "@FD@", "-screen", "0",
                                         "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                        "@FD@", {}, scratch_ / "xvfb.log");
  xvfb_ = std::move(xvfb);
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);

  // child_env() leaves the bus address out here, since bus_address_ is still empty. Services the
  // bus starts inherit this environment and so land on the private display and home.
  auto [bus, address] = start_reporting(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=@FD@"}, "@FD@",
      child_env(), scratch_ / "dbus.log");
  bus_ = std::move(bus);
  bus_address_ = address;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
  // The accessibility stack must not be switched off by the caller's shell.
  unsetenv("NO_AT_BRIDGE");
}

std::vector<std::pair<std::string, std::string>> TestDesktop::child_env() const {
  std::vector<std::pair<std::string, std::string>> env{
      {"DISPLAY", display_},
      {"HOME", (scratch_ / "home").string()},
      {"XDG_RUNTIME_DIR", (scratch_ / "run").string()},
      {"XDG_CONFIG_HOME", (scratch_ / "home" / ".config").string()},
      {"XDG_CACHE_HOME", (scratch_ / "home" / ".cache").string()},
      {"GSETTINGS_BACKEND", "memory"},
      // Helper programs are not under test; the toolkit's own leaks and races
      // are not ours to report.
      {"ASAN_OPTIONS", "detect_leaks=0"},
      {"TSAN_OPTIONS", "report_bugs=0"},
  };
  if (!bus_address_.empty()) env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_address_);
  return env;
}

TestDesktop::~TestDesktop() {
  // The bus stops before the display it may have clients on, and the folder goes last, when both
  // servers are done with their logs. The error_code overload keeps a failed removal from throwing
  // out of the destructor.
  bus_.reset();
  xvfb_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

}  // namespace sorrelvox::x11test
