#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorrelvox::x11test {

// A plain X window of the test's own that holds the input focus and records
// every key and button event it receives, as the focused application would
// see them. Input is sent with XTest from a second connection, as a user's
// keyboard and mouse would send it.
class EventWindow {
 public:
  struct Received {
    bool key = true;  // false: a button
    bool pressed = true;
    unsigned detail = 0;  // the keycode or button number
    bool operator==(const Received&) const = default;
  };

  // Creates, maps and focuses the window. Throws std::runtime_error when
  // the test desktop cannot be reached.
  EventWindow();
  EventWindow(const EventWindow&) = delete;
  EventWindow& operator=(const EventWindow&) = delete;
  ~EventWindow();

  // The keycode carrying `keysym` on the test desktop.
  unsigned keycode(unsigned long keysym);
  // XTest input, flushed at once.
  void key(unsigned long keysym, bool pressed);
  void tap(unsigned long keysym);
  void button(unsigned number, bool pressed);
  // Gives the window the focus again (after another window took it).
  void focus();

  // Sends a tap of an unbound marker key and a click of the middle button
  // and waits until the window has received both; everything sent before
  // them has then been delivered or swallowed. Returns what the window
  // received before the markers, and forgets it. Throws std::runtime_error
  // when the markers never arrive.
  std::vector<Received> settle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorrelvox::x11test
