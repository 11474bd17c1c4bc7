/*
 * Keeps at most one interface process on record, launches it on demand at a limited rate, and ends
 * it at shutdown. The mutex guards the process handle and the last launch time, which
 * ensure_running, stop and running share.
 */
#include "core/ui_launch/ui_host.h"

#include "platform/clock.h"

namespace sorrelvox {

UiHost::UiHost(std::vector<std::string> argv, Spawn spawn, Clock clock,
               std::int64_t min_relaunch_ms, std::int64_t stop_grace_ms)
    : argv_(std::move(argv)),
      spawn_(spawn ? std::move(spawn) : Spawn(platform::spawn_process)),
      clock_(clock ? std::move(clock)
                   : Clock([] { return platform::system_clock().monotonic_ms(); })),
      min_relaunch_ms_(min_relaunch_ms),
      stop_grace_ms_(stop_grace_ms),
      log_(log::get_logger("sorrelvox.ui_launch")) {}

void UiHost::ensure_running() noexcept {
  const std::lock_guard guard(mutex_);
  if (process_ && process_->running()) return;
  try {
    const std::int64_t now = clock_();
    // With the default of 30000 ms, a launch at 100000 blocks another until 130000. The first
    // launch has no earlier time and passes.
    if (last_launch_ && now - *last_launch_ < min_relaunch_ms_) return;
    process_ = spawn_(argv_);
    // Set only after the spawn returned, so a throw leaves the old time in place.
    last_launch_ = now;
    log_.info("interface process launched");
  } catch (...) {
    log_.exception("failed to launch the interface process");
  }
}

void UiHost::stop() noexcept {
  std::unique_ptr<platform::ChildProcess> process;
  {
    const std::lock_guard guard(mutex_);
    // Taking the handle out under the lock lets the wait below run without blocking ensure_running
    // or running, which see no process from here on.
    process = std::move(process_);
  }
  if (!process || !process->running()) return;
  if (process->wait_exit(stop_grace_ms_)) return;
  try {
    process->kill();
  } catch (...) {
    log_.exception("failed to kill the interface process");
  }
}

bool UiHost::running() noexcept {
  const std::lock_guard guard(mutex_);
  return process_ && process_->running();
}

}  // namespace sorrelvox
