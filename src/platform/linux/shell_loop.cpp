/*
 * Runs a GLib main loop on a thread of its own and brings work to it from other threads. post and
 * watch_readable wrap a function in a heap object owned by a GSource, whose destroy callback
 * deletes it. Both check stopped_ and attach under mutex_, so neither attaches anything once stop
 * has set the flag. The constructor returns only after thread_id_ is stored, since on_loop_thread
 * compares against it.
 */
#include "platform/linux/shell_loop.h"

#include <glib-unix.h>

#include <future>

#include "log/log.h"

namespace sorrelvox::platform::linux_shell {

namespace {

struct Posted {
  std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  // An exception must not unwind through GLib's C frames.
  try {
    posted->fn();
  } catch (...) {
    log::get_logger("sorrelvox.tray").exception("window handler failed");
  }
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<Posted*>(data);
}

struct Watch {
  std::function<bool()> fn;
};

gboolean run_watch(gint, GIOCondition, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  try {
    return watch->fn() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  } catch (...) {
    log::get_logger("sorrelvox.tray").exception("window handler failed");
    // A watch that threw stays attached, so it fires again while the descriptor is still readable.
    return G_SOURCE_CONTINUE;
  }
}

void free_watch(gpointer data) {
  delete static_cast<Watch*>(data);
}

}  // namespace

ShellLoop::ShellLoop() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::promise<void> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, &started] {
    log::set_thread_name("sorrelvox-window");
    g_main_context_push_thread_default(context_);
    thread_id_ = std::this_thread::get_id();
    started.set_value();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  ready.wait();
}

ShellLoop::~ShellLoop() {
  stop();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void ShellLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where a busy descriptor watch could hold them back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new Posted{std::move(fn)}, free_posted);
  g_source_attach(source, context_);
  g_source_unref(source);
}

bool ShellLoop::call(const std::function<void()>& fn) {
  // Waiting on the loop thread would block the very thread that has to run fn.
  if (on_loop_thread()) {
    fn();
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    // Released before post, which locks the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
  }
  post([fn, done] {
    fn();
    done->set_value();
  });
  // A loop stopped before it ran the call drops it (and the promise).
  try {
    finished.get();
  } catch (const std::future_error&) {
    return false;
  }
  return true;
}

unsigned ShellLoop::watch_readable(int fd, std::function<bool()> fn) {
  std::lock_guard lock(mutex_);
  if (stopped_) return 0;
  GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
  g_source_set_callback(source,
                        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(run_watch)),
                        new Watch{std::move(fn)}, free_watch);
  // From another thread, fn may already run before the caller has the id.
  const unsigned id = g_source_attach(source, context_);
  g_source_unref(source);
  return id;
}

void ShellLoop::unwatch(unsigned id) {
  if (id == 0) return;
  // A watch whose fn answered false is already gone from the context and is not found.
  if (GSource* source = g_main_context_find_source_by_id(context_, id)) g_source_destroy(source);
}

void ShellLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  g_main_loop_quit(loop_);
  if (thread_.joinable()) {
    if (on_loop_thread()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  // What was posted but never ran is dropped with the context.
}

}  // namespace sorrelvox::platform::linux_shell
