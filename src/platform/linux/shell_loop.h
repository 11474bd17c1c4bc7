#pragma once

// The core's desktop event thread on Linux ("sorrelvox-window"): a GLib
// main loop of its own that watches the X connection of the tray icon, the
// sound-device folder, and receives the system bus's signals. The Linux
// counterpart of the hidden window's message pump.

#include <glib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sorrelvox::platform::linux_shell {

class ShellLoop {
 public:
  ShellLoop();
  ~ShellLoop();  // stops the thread
  ShellLoop(const ShellLoop&) = delete;
  ShellLoop& operator=(const ShellLoop&) = delete;

  GMainContext* context() const { return context_; }
  bool on_loop_thread() const { return std::this_thread::get_id() == thread_id_; }

  // Runs `fn` on the loop thread soon; from any thread. Dropped after stop.
  void post(std::function<void()> fn);
  // Runs `fn` on the loop thread and waits for it (at once when called on
  // the loop thread). False when the loop no longer runs.
  bool call(const std::function<void()>& fn);
  // Calls `fn` on the loop thread whenever `fd` becomes readable, until the
  // loop stops, `fn` answers false or the watch is ended; its id, 0 after
  // stop.
  unsigned watch_readable(int fd, std::function<bool()> fn);
  // Ends a watch; on the loop thread (the owner of `fn` calls it before it
  // goes away).
  void unwatch(unsigned id);
  void stop();

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  std::thread::id thread_id_;
  std::mutex mutex_;
  bool stopped_ = false;
};

}  // namespace sorrelvox::platform::linux_shell
