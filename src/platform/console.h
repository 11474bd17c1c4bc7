#pragma once

// The core's console: the lines typed on its standard input, and Ctrl+C.
//
// Thread rule: construct and destroy on the owning thread; the callbacks
// run on the watcher's own thread ("sorrelvox-stdin", "sorrelvox-signals")
// and must only hand work over. Destruction stops the thread and waits.
// Failure form: without a standard input (none, or the end of it) the
// line watcher simply ends; nothing throws.

#include <functional>
#include <memory>
#include <string>

namespace sorrelvox::platform {

// Keeps interrupt and termination signals from every thread started after
// the call (and the calling one), so that only the interrupt watcher sees
// them. Call first in the core's main routine, before any thread exists.
void hold_console_interrupts();

class ConsoleLines {
 public:
  explicit ConsoleLines(std::function<void(const std::string& line)> on_line);
  ~ConsoleLines();
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;

  // Whether the process has a standard input to watch.
  static bool available();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Ctrl+C (and, on Linux, SIGTERM) calls `on_interrupt` once per signal.
class ConsoleInterrupt {
 public:
  explicit ConsoleInterrupt(std::function<void()> on_interrupt);
  ~ConsoleInterrupt();
  ConsoleInterrupt(const ConsoleInterrupt&) = delete;
  ConsoleInterrupt& operator=(const ConsoleInterrupt&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sorrelvox::platform
