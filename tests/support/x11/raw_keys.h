#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorrelvox::x11test {

// Watches every key event of the desktop the way a global input hook does on
// X11: XInput2 raw events on the root window, with the device each came from.
class RawKeyListener {
 public:
  struct Key {
    int keycode = 0;
    bool pressed = false;
    int source_id = 0;
    std::string source_name;
    // What the callback answered when the event arrived.
    bool claimed = false;
  };
  // Called on the listener's thread for each event, as a hook would be.
  using OnKey = std::function<bool(int keycode, bool pressed, const std::string& source)>;

  explicit RawKeyListener(OnKey on_key = {});
  RawKeyListener(const RawKeyListener&) = delete;
  RawKeyListener& operator=(const RawKeyListener&) = delete;
  ~RawKeyListener();

  // The events seen so far, once at least `count` arrived or at the deadline.
  std::vector<Key> wait_for(std::size_t count, std::chrono::milliseconds timeout);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorrelvox::x11test
