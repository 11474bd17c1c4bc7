#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log/log.h"
#include "platform/process.h"

namespace sorrelvox {

// The least time between two launches of the interface.
inline constexpr std::int64_t MIN_RELAUNCH_MS = 30000;
// How long stop() lets the interface end by itself before it is killed.
inline constexpr std::int64_t UI_STOP_GRACE_MS = 2000;

// Runs the interface process on demand. Asking is cheap and frequent (every
// state publish while a dictation runs, each opening of the tray menu, the
// window binding); a launch happens only when no interface runs and the last
// launch is at least MIN_RELAUNCH_MS old, so an interface that dies at once
// is restarted at a slow, fixed pace.
//
// Threads: ensure_running and stop may be called from any thread; one lock
// makes check-and-launch atomic. stop waits outside the lock.
class UiHost {
 public:
  using Spawn =
      std::function<std::unique_ptr<platform::ChildProcess>(const std::vector<std::string>&)>;
  // Monotonic milliseconds.
  using Clock = std::function<std::int64_t()>;

  // `argv`: our own executable, "--ui", the pipe name and the core's image
  // path. The defaults spawn a real process and read the monotonic clock.
  explicit UiHost(std::vector<std::string> argv, Spawn spawn = nullptr, Clock clock = nullptr,
                  std::int64_t min_relaunch_ms = MIN_RELAUNCH_MS,
                  std::int64_t stop_grace_ms = UI_STOP_GRACE_MS);
  UiHost(const UiHost&) = delete;
  UiHost& operator=(const UiHost&) = delete;

  // Starts the interface unless one runs or the last launch is too recent.
  // A failed spawn is logged and leaves the last launch time alone, so the
  // next call tries again at once. Never raises.
  void ensure_running() noexcept;
  // Best-effort end of the interface at core exit: it is given the grace
  // period to leave by itself (its pipe connection is gone by then), then
  // killed.
  void stop() noexcept;
  // Whether a launched interface is still running.
  bool running() noexcept;

 private:
  const std::vector<std::string> argv_;
  Spawn spawn_;
  Clock clock_;
  const std::int64_t min_relaunch_ms_;
  const std::int64_t stop_grace_ms_;
  log::Logger& log_;
  std::mutex mutex_;
  std::unique_ptr<platform::ChildProcess> process_;
  std::optional<std::int64_t> last_launch_;
};

}  // namespace sorrelvox
