#pragma once

// A keyboard on the test desktop, as XTest drives it: the events go through
// the server as a real keyboard's do, grabs included.

#include <memory>

namespace sorrelvox::x11test {

class XTestKeyboard {
 public:
  // Throws std::runtime_error without a display.
  XTestKeyboard();
  ~XTestKeyboard();
  XTestKeyboard(const XTestKeyboard&) = delete;
  XTestKeyboard& operator=(const XTestKeyboard&) = delete;

  // Presses or releases the key carrying the X keysym, and flushes.
  void key(unsigned long keysym, bool pressed);
  // Turns the server's auto-repeat of that key on or off (the setting is
  // the test desktop's, so a test puts it back).
  void set_repeat(unsigned long keysym, bool on);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorrelvox::x11test
