/*
 * Turns system messages into events and jobs posted through the supplied operations. The handler
 * runs on the source's thread and leaves the work to the queue, except at a session-end query,
 * where it waits a limited time for the save. Device reloads pass through two flags: one merges
 * bursts of notifications into one job, the other holds a reload back while a stream is open until
 * on_idle picks it up.
 */
#include "core/system_events/system_events.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "log/log.h"

namespace sorrelvox {

namespace {

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.system");
  return instance;
}

// Raised by a job on the driver thread; waited for on the source's thread,
// which may give up first, so both hold it.
struct SavedSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool raised = false;

  void raise() {
    {
      std::lock_guard lock(mutex);
      raised = true;
    }
    changed.notify_all();
  }
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    // The predicate covers a signal raised before the wait starts as well as spurious wake-ups.
    return changed.wait_for(lock, timeout, [this] { return raised; });
  }
};

constexpr unsigned HANDLED_MESSAGES[] = {WM_POWERBROADCAST, WM_QUERYENDSESSION, WM_ENDSESSION,
                                         WM_DEVICECHANGE};

}  // namespace

SystemEvents::SystemEvents(SystemEventOps ops) : ops_(std::move(ops)) {}

void SystemEvents::register_with(platform::SystemEventSource& source) {
  for (const unsigned message : HANDLED_MESSAGES) {
    // The handler keeps a bare `this`, so this object must outlive any call the source makes to
    // it.
    source.on(message, [this, message](std::uintptr_t wparam, std::intptr_t) {
      return handle(message, wparam);
    });
  }
}

std::optional<std::intptr_t> SystemEvents::handle(unsigned message, std::uintptr_t wparam) {
  switch (classify(message, wparam)) {
    case SystemAction::SUSPEND:
      ops_.post_event(ev::Suspend{});
      // A sleep that waits for us goes on once the finalisation queued
      // before this job is done.
      if (ops_.release_sleep_delay) ops_.post_job(ops_.release_sleep_delay);
      break;
    case SystemAction::QUERY_END_SESSION:
      save_before_session_end();
      break;
    case SystemAction::END_SESSION:
      ops_.post_event(ev::Exit{});
      break;
    case SystemAction::RESUME:
      // Queued without looking at the reload flag, so the watchdog and hook steps run even when a
      // device job is already waiting.
      ops_.post_job([this] {
        ops_.reset_watchdog();
        ops_.reinstall_hook();
        device_job();
      });
      break;
    case SystemAction::DEVICE_CHANGE:
      queue_device_job();
      break;
    case SystemAction::NONE:
      break;
  }
  if (message == WM_ENDSESSION) return std::nullopt;
  if (message == WM_POWERBROADCAST || message == WM_QUERYENDSESSION || message == WM_DEVICECHANGE) {
    // For the session-end query, 1 tells Windows that the session may end; it is returned even
    // when the save timed out.
    return 1;
  }
  return std::nullopt;
}

void SystemEvents::save_before_session_end() {
  if (ops_.block_shutdown) ops_.block_shutdown();
  ops_.post_event(ev::Suspend{});
  auto saved = std::make_shared<SavedSignal>();
  // Posted after the suspend event, so its signal stands for that event having been handled. This
  // must not run on the thread that runs the jobs, or the wait would hold up its own signal until
  // the timeout.
  ops_.post_job([saved] { saved->raise(); });
  if (!saved->wait_for(ops_.save_timeout)) {
    logger().warning("shutdown save did not confirm in time; allowing logoff");
  }
  if (ops_.unblock_shutdown) ops_.unblock_shutdown();
}

void SystemEvents::queue_device_job() {
  // Three notifications before the job runs queue one reload: only the first exchange returns
  // false.
  if (reload_queued_.exchange(true)) return;
  ops_.post_job([this] { device_job(); });
}

void SystemEvents::device_job() {
  // Cleared before the reload, so that a change arriving during it queues another job instead of
  // being lost.
  reload_queued_.store(false);
  if (ops_.stream_open()) {
    reload_pending_ = true;
    return;
  }
  reload_pending_ = false;
  try {
    ops_.reload_devices();
  } catch (...) {
    // The pending flag is already down, so a failed reload is not repeated on idle; the next
    // device change or resume tries again.
    logger().exception("device reload failed");
  }
}

void SystemEvents::on_idle() {
  if (reload_pending_ && !ops_.stream_open()) device_job();
}

}  // namespace sorrelvox
