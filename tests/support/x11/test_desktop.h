#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/x11/child.h"

namespace sorrelvox::x11test {

// A private desktop for one test process: an Xvfb on a free display, a
// session D-Bus (through which the accessibility bus starts on demand), and a
// scratch folder for everything they write. Started on first use, torn down
// when the process exits. DISPLAY and DBUS_SESSION_BUS_ADDRESS of this
// process point at it from then on, so X and AT-SPI clients find it.
class TestDesktop {
 public:
  // The process's desktop. Throws std::runtime_error when Xvfb does not come
  // up within its deadline.
  static TestDesktop& get();

  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }
  const std::filesystem::path& scratch() const { return scratch_; }
  // The environment a GUI child of the test should get: the desktop, a
  // private home and runtime folder, in-memory settings, no leak checks.
  std::vector<std::pair<std::string, std::string>> child_env() const;

  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;
  ~TestDesktop();

 private:
  TestDesktop();

  std::filesystem::path scratch_;
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> bus_;
  std::string display_;
  std::string bus_address_;
};

}  // namespace sorrelvox::x11test
