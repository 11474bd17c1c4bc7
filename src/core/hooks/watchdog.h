#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace sorrelvox {

// The watchdog's answer. A dead hook is reinstalled; an unreachable one is
// healthy but cannot see its own probe (an elevated window is in front) and
// is left alone: every needless reinstall is a gap a real key can fall
// through.
enum class ProbeResult { ALIVE, UNREACHABLE, DEAD };

std::string_view to_string(ProbeResult result) noexcept;

// More input than this past the hook's last event means the hook may be
// deaf.
inline constexpr std::int64_t DIVERGENCE_MS = 200;
// How long the hook gets to see its own echo.
inline constexpr std::chrono::milliseconds ECHO_TIMEOUT{50};
// How often the core probes, the first time this long after start-up.
inline constexpr std::int64_t PROBE_INTERVAL_MS = 2000;

// later - earlier on the wrapping 32-bit tick clock, as a signed number:
// negative means `later` is actually behind.
constexpr std::int64_t signed_tick_delta(std::uint32_t later, std::uint32_t earlier) noexcept {
  const std::uint32_t d = later - earlier;
  return d >= 0x80000000u ? static_cast<std::int64_t>(d) - 0x100000000LL
                          : static_cast<std::int64_t>(d);
}

// What the watchdog needs of the hook (HookThread provides it).
class HookLiveness {
 public:
  virtual ~HookLiveness() = default;
  virtual std::uint32_t last_event_tick() const noexcept = 0;
  virtual void clear_echo() noexcept = 0;
  // Waits up to `timeout` for the hook to see the echo.
  virtual bool wait_echo(std::chrono::milliseconds timeout) noexcept = 0;
  // Moves the hook's last-event tick to now.
  virtual void note_probe_sent() noexcept = 0;
};

// Watches the hook from outside: the system's last-input time moving on
// while the hook's last event does not (one call, nothing injected), then
// an echo the hook must see, then whether the window in front is out of
// the program's reach.
//
// Thread rule: probe() on one thread (the driver's); it may block up to
// ECHO_TIMEOUT. The operations never throw into it: a failing one counts as
// its neutral answer (tick 0, no echo, in reach).
class HookWatchdog {
 public:
  struct Ops {
    // The system's last-input tick; 0 when it cannot be read.
    std::function<std::uint32_t()> last_input_tick;
    std::function<void()> send_echo;
    // Whether the window in front is one the program cannot reach.
    std::function<bool()> out_of_reach;
    std::chrono::milliseconds echo_timeout = ECHO_TIMEOUT;
  };

  HookWatchdog(HookLiveness& hook, Ops ops);
  ProbeResult probe();

 private:
  HookLiveness& hook_;
  Ops ops_;
};

// How the core drives the watchdog: a probe every PROBE_INTERVAL_MS on the
// driver's scheduler, each run scheduling the next before probing. DEAD logs
// "hook confirmed dead; reinstalling" and reports it (the machine's
// HookDied); UNREACHABLE logs once until a probe answers something else.
//
// Thread rule: the driver thread only (arm, and every scheduled run).
class WatchdogSchedule {
 public:
  struct Deps {
    // Runs `fn` on the driver thread at the monotonic time `at_ms`.
    std::function<void(std::int64_t at_ms, std::function<void()> fn)> schedule_at;
    std::function<std::int64_t()> now_ms;
    // Posts HookDied to the machine.
    std::function<void()> hook_died;
  };

  WatchdogSchedule(HookWatchdog& watchdog, Deps deps);
  // Schedules the first probe PROBE_INTERVAL_MS from now.
  void arm();
  // One scheduled run: the next one first, then the probe.
  void run_once();
  std::optional<ProbeResult> last_result() const { return last_; }

 private:
  HookWatchdog& watchdog_;
  Deps deps_;
  std::optional<ProbeResult> last_;
};

}  // namespace sorrelvox
