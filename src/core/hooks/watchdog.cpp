#include "core/hooks/watchdog.h"

#include "log/log.h"

namespace sorrelvox {
namespace {

template <typename T, typename F>
T or_neutral(const F& fn, T neutral) noexcept {
  if (!fn) return neutral;
  try {
    return fn();
  } catch (...) {
    return neutral;
  }
}

}  // namespace

std::string_view to_string(ProbeResult result) noexcept {
  switch (result) {
    case ProbeResult::ALIVE:
      return "alive";
    case ProbeResult::UNREACHABLE:
      return "unreachable";
    case ProbeResult::DEAD:
      return "dead";
  }
  return {};
}

HookWatchdog::HookWatchdog(HookLiveness& hook, Ops ops) : hook_(hook), ops_(std::move(ops)) {}

ProbeResult HookWatchdog::probe() {
  const std::uint32_t last_input = or_neutral<std::uint32_t>(ops_.last_input_tick, 0);
  // Input behind the hook's last event means no input since: health.
  if (signed_tick_delta(last_input, hook_.last_event_tick()) <= DIVERGENCE_MS) {
    return ProbeResult::ALIVE;
  }
  hook_.clear_echo();
  try {
    if (ops_.send_echo) ops_.send_echo();
  } catch (...) {
    // Not sent: the wait below answers no echo.
  }
  const bool seen = hook_.wait_echo(ops_.echo_timeout);
  // The echo moved the system's last-input time too: the base moves with
  // it, or the next probe would compare against a stale hook tick.
  hook_.note_probe_sent();
  if (seen) return ProbeResult::ALIVE;
  if (or_neutral<bool>(ops_.out_of_reach, false)) return ProbeResult::UNREACHABLE;
  return ProbeResult::DEAD;
}

WatchdogSchedule::WatchdogSchedule(HookWatchdog& watchdog, Deps deps)
    : watchdog_(watchdog), deps_(std::move(deps)) {}

void WatchdogSchedule::arm() {
  deps_.schedule_at(deps_.now_ms() + PROBE_INTERVAL_MS, [this] { run_once(); });
}

void WatchdogSchedule::run_once() {
  arm();
  const ProbeResult result = watchdog_.probe();
  auto& log = log::get_logger("sorrelvox.hooks");
  if (result == ProbeResult::DEAD) {
    log.warning("hook confirmed dead; reinstalling");
    if (deps_.hook_died) deps_.hook_died();
  } else if (result == ProbeResult::UNREACHABLE && last_ != ProbeResult::UNREACHABLE) {
    log.info("an elevated window is in front; the hook is fine");
  }
  last_ = result;
}

}  // namespace sorrelvox
