#pragma once

// Carries out what power, session and device notifications ask for, by
// handing work to the driver thread. The source's thread only classifies and
// enqueues, except at a logoff or shutdown, where the desktop waits for the
// answer and the recording in flight must be saved first.
//
// Thread rule: the handlers run on the source's thread; `on_idle` and the
// jobs run on the driver thread. Failure form: a failed device reload is
// logged ("device reload failed") and the old list stays; a save that does
// not confirm within the time-out lets the logoff go on with a warning.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/machine/events.h"
#include "core/system_events/classify.h"
#include "platform/system_event_source.h"

namespace sorrelvox {

inline constexpr std::chrono::milliseconds SHUTDOWN_SAVE_TIMEOUT{4000};
inline constexpr std::string_view SHUTDOWN_BLOCK_REASON = "Sorrelvox сохраняет диктовку";

struct SystemEventOps {
  std::function<void(Event)> post_event;                // any thread
  std::function<void(std::function<void()>)> post_job;  // any thread
  std::function<bool()> stream_open;                    // driver thread
  std::function<void()> reload_devices;                 // driver thread
  std::function<void()> reinstall_hook;
  std::function<void()> reset_watchdog;
  std::function<void()> block_shutdown;       // optional
  std::function<void()> unblock_shutdown;     // optional
  std::function<void()> release_sleep_delay;  // optional
  std::chrono::milliseconds save_timeout = SHUTDOWN_SAVE_TIMEOUT;
};

class SystemEvents {
 public:
  explicit SystemEvents(SystemEventOps ops);
  SystemEvents(const SystemEvents&) = delete;
  SystemEvents& operator=(const SystemEvents&) = delete;

  // One handler for each of the four messages on `source`. The source must
  // not deliver after this object is gone.
  void register_with(platform::SystemEventSource& source);

  // What a handler does for one message: the answer for the desktop, or
  // nothing for its default processing.
  std::optional<std::intptr_t> handle(unsigned message, std::uintptr_t wparam);

  // Driver thread, whenever the machine is at rest: runs a device reload
  // that waited for the stream to close.
  void on_idle();

 private:
  void save_before_session_end();
  void queue_device_job();
  void device_job();

  SystemEventOps ops_;
  std::atomic<bool> reload_queued_{false};
  bool reload_pending_ = false;  // driver thread only
};

}  // namespace sorrelvox
