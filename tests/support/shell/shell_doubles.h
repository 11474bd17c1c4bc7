#pragma once

// Stand-ins for the desktop services the core's shell talks to: a private
// D-Bus bus, the notification service and logind (both recording what they
// are asked, tests/support/shell/bus_doubles.py), and a real tray manager
// (trayer) on the test's Xvfb.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/x11/child.h"

namespace sorrelvox::shelltest {

// A dbus-daemon of its own (used as the system bus).
class PrivateBus {
 public:
  PrivateBus();
  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<x11test::Child> daemon_;
  std::string address_;
};

class BusDouble {
 public:
  // `role`: "notifications" (on the session bus of this process) or
  // "logind" (on `system_bus`).
  BusDouble(const std::string& role, const std::string& system_bus = {});
  // The next line that starts with `prefix`; nullopt at the deadline.
  std::optional<std::string> expect(const std::string& prefix,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void send(const std::string& command);

 private:
  std::unique_ptr<x11test::Child> child_;
};

// trayer on $DISPLAY, up once it owns the tray selection.
class TrayManager {
 public:
  TrayManager();
  ~TrayManager();
  void stop();

 private:
  std::unique_ptr<x11test::Child> child_;
};

// Waits until `predicate` holds, checking whenever X events arrive or at
// most every 20 ms; false at the deadline.
bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

}  // namespace sorrelvox::shelltest
