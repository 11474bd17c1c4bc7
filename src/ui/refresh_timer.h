#pragma once

// A one-shot timer that can be restarted, as the windows' debounce needs it.
//
// Thread rule: GUI thread only; `fire` runs on the GUI thread.

#include <functional>

namespace sorrelvox::ui {

class RefreshTimer {
 public:
  virtual ~RefreshTimer() = default;
  virtual bool running() const = 0;
  // Starts the timer, or restarts it when it runs: `fire` runs once, `ms`
  // after the last start, unless stopped first.
  virtual void start(int ms, std::function<void()> fire) = 0;
  virtual void stop() = 0;
};

}  // namespace sorrelvox::ui
