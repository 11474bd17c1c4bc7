/*
 * Starts helper programs as child processes and waits for a sign that each is ready: an address
 * line from the bus, a "ready" line from a double, or an owned tray selection for trayer. The
 * constructors throw when that sign does not come in time. A test then steers a double with send()
 * and reads its reports with expect().
 */
#include "support/shell/shell_doubles.h"

#include <X11/Xlib.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace sorrelvox::shelltest {

namespace {

using namespace std::chrono_literals;

bool tray_selection_owned() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // A tray manager announces itself by owning a selection named after its screen, such as
  // "_NET_SYSTEM_TRAY_S0" for screen 0.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
  XCloseDisplay(display);
  return owned;
}

}  // namespace

bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The predicate is checked before the clock, so it runs at least once even with a zero timeout,
  // and once more after the last sleep.
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

PrivateBus::PrivateBus() {
  x11test::Child::Options options;
  options.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"};
  options.pipe_stdout = true;
  options.contain_descendants = true;
  daemon_ = std::make_unique<x11test::Child>(options);
  const auto line = daemon_->read_line(10s);
  if (!line || line->empty()) throw std::runtime_error("the private bus did not start");
  address_ = *line;
}

BusDouble::BusDouble(const std::string& role, const std::string& system_bus) {
  x11test::Child::Options options;
  options.argv = {"/usr/bin/python3", SORRELVOX_SOURCE_DIR "/tests/support/shell/bus_doubles.py",
                  role};
  if (!system_bus.empty()) options.env.push_back({"DBUS_SYSTEM_BUS_ADDRESS", system_bus});
  options.pipe_stdout = true;
  options.pipe_stdin = true;
  child_ = std::make_unique<x11test::Child>(options);
  if (!expect("ready", 15s)) throw std::runtime_error("the " + role + " double did not start");
}

std::optional<std::string> BusDouble::expect(const std::string& prefix,
                                             std::chrono::milliseconds timeout) {
  // The timeout covers the whole search, not each line.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const auto line = child_->read_line(left);
    if (!line) return std::nullopt;
    // Matches only at the start of the line. Other lines are dropped: after "a 1" and "b 2",
    // expecting "b" returns "b 2", and a later call cannot find "a 1". Expect reports in the order
    // they are sent.
    if (line->rfind(prefix, 0) == 0) return line;
  }
}

void BusDouble::send(const std::string& command) {
  child_->write_stdin(command + "\n");
}

TrayManager::TrayManager() {
  x11test::Child::Options options;
  options.argv = {"trayer",  "--edge",    "top",      "--align",       "right", "--widthtype",
                  "request", "--height",  "32",       "--transparent", "true",  "--alpha",
                  "0",       "--tint",    "0x2b2b2b", "--SetDockType", "true",  "--expand",
                  "true",    "--padding", "4"};
  options.stderr_path = "/dev/null";
  child_ = std::make_unique<x11test::Child>(options);
  // The process exists before its tray does, so icons have to wait for the selection.
  if (!wait_until(tray_selection_owned, 10s)) throw std::runtime_error("trayer did not come up");
}

TrayManager::~TrayManager() {
  stop();
}

void TrayManager::stop() {
  if (child_) child_->stop();
  // Leaves null behind, so the destructor does nothing more after an explicit stop().
  child_.reset();
}

}  // namespace sorrelvox::shelltest
