/*
 * Checks how a hook is judged alive by comparing the tick of the last system input with the tick
 * of the last event the hook saw. A small or negative lead means ALIVE at once; a larger one sends
 * an echo and waits for it. If none arrives, out_of_reach decides between UNREACHABLE and DEAD.
 * The schedule repeats this probe on a timer and calls hook_died for a DEAD result.
 */
#include "core/hooks/watchdog.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace sorrelvox {
namespace {

// Waiting returns at once with whatever echo_seen holds, so no test sleeps. Noting a probe copies
// now into tick, which makes the moved base visible to the tests.
class FakeHook final : public HookLiveness {
 public:
  std::uint32_t tick = 0;
  std::uint32_t now = 0;
  bool echo_arrives = false;
  bool echo_seen = false;
  int echoes_waited = 0;

  std::uint32_t last_event_tick() const noexcept override { return tick; }
  void clear_echo() noexcept override { echo_seen = false; }
  bool wait_echo(std::chrono::milliseconds) noexcept override {
    ++echoes_waited;
    return echo_seen;
  }
  void note_probe_sent() noexcept override { tick = now; }
};

struct Case {
  const char* name;
  std::uint32_t last_input;
  std::uint32_t hook_tick;
  bool echo_arrives;
  bool out_of_reach;
  ProbeResult expected;
  bool echo_sent;
};

class WatchdogProbe : public ::testing::TestWithParam<Case> {};

TEST_P(WatchdogProbe, Answers) {
  const Case& c = GetParam();
  FakeHook hook;
  hook.tick = c.hook_tick;
  // 777 matches no hook_tick in the cases, so finding it in tick afterwards proves that the probe
  // was noted.
  hook.now = 777;
  int echoes = 0;
  HookWatchdog watchdog(hook, {.last_input_tick = [&] { return c.last_input; },
                               .send_echo =
                                   [&] {
                                     ++echoes;
                                     // The echo lands during the send itself, so the watchdog has
                                     // to clear the old echo before sending; clearing afterwards
                                     // would erase this one and turn echo_seen into DEAD.
                                     hook.echo_seen = c.echo_arrives;
                                   },
                               .out_of_reach = [&] { return c.out_of_reach; }});
  EXPECT_EQ(watchdog.probe(), c.expected);
  EXPECT_EQ(echoes, c.echo_sent ? 1 : 0);
  // After an echo the base is now, whatever the echo gave.
  EXPECT_EQ(hook.tick, c.echo_sent ? 777u : c.hook_tick);
}

// A lead of 1200 - 1000 = 200 still needs no echo, while 300 does. The wrapped case leads by just
// 21 ticks, and input behind the hook gives a negative lead, so both are healthy without an echo.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchdogProbe,
    ::testing::Values(
        Case{"divergence_100", 1000, 900, false, false, ProbeResult::ALIVE, false},
        Case{"divergence_200_is_still_health", 1200, 1000, false, false, ProbeResult::ALIVE, false},
        Case{"echo_seen", 1300, 1000, true, false, ProbeResult::ALIVE, true},
        Case{"tick_wrap", 5, 0xFFFFFFF0u, false, false, ProbeResult::ALIVE, false},
        Case{"input_behind_hook", 1000, 5000, false, false, ProbeResult::ALIVE, false},
        Case{"elevated_in_front", 1300, 1000, false, true, ProbeResult::UNREACHABLE, true},
        Case{"ordinary_in_front", 1300, 1000, false, false, ProbeResult::DEAD, true},
        Case{"unreadable_input_reads_as_0", 0, 1000, false, false, ProbeResult::ALIVE, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SignedTickDelta, WrapsBothWays) {
  // 0xFFFFFFF0 is 16 ticks short of the wrap and 5 more follow, which makes 21; plain unsigned
  // order would see a huge step backwards.
  EXPECT_EQ(signed_tick_delta(5, 0xFFFFFFF0u), 21);
  EXPECT_EQ(signed_tick_delta(0xFFFFFFF0u, 5), -21);
  EXPECT_EQ(signed_tick_delta(1000, 5000), -4000);
  // Exactly half the range counts as negative, the lowest value of a signed 32-bit number.
  EXPECT_EQ(signed_tick_delta(0x80000000u, 0), -2147483648LL);
}

TEST(WatchdogProbe, FailingOperationsCountAsNeutral) {
  FakeHook hook;
  hook.tick = 1000;
  // The throwing read counts as tick 0, and 0 - 1000 is negative, so the probe ends before the
  // other two operations matter.
  HookWatchdog watchdog(hook, {.last_input_tick = []() -> std::uint32_t { throw 1; },
                               .send_echo = [] { throw 2; },
                               .out_of_reach = []() -> bool { throw 3; }});
  EXPECT_EQ(watchdog.probe(), ProbeResult::ALIVE);  // tick 0 is behind the hook
  // Here the lead is 4000, so an echo is due. The failed send leaves none to be seen, and the
  // failed reach check counts as reachable, hence DEAD.
  HookWatchdog deaf(hook, {.last_input_tick = [] { return 5000u; },
                           .send_echo = [] { throw 2; },
                           .out_of_reach = []() -> bool { throw 3; }});
  EXPECT_EQ(deaf.probe(), ProbeResult::DEAD);
}

TEST(WatchdogSchedule, ProbesEveryIntervalAndReportsOnlyDeath) {
  FakeHook hook;
  std::uint32_t last_input = 0;
  bool reachable = true;
  HookWatchdog watchdog(hook, {.last_input_tick = [&] { return last_input; },
                               .send_echo = [] {},
                               .out_of_reach = [&] { return !reachable; }});
  std::int64_t now = 10000;
  std::multimap<std::int64_t, std::function<void()>> timers;
  int died = 0;
  WatchdogSchedule schedule(
      watchdog,
      {.schedule_at = [&](std::int64_t at, auto fn) { timers.emplace(at, std::move(fn)); },
       .now_ms = [&] { return now; },
       .hook_died = [&] { ++died; }});
  // The clock starts at 10000 and the interval is 2000, so the first probe is due at 12000 and the
  // next at 14000.
  schedule.arm();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers.begin()->first, 12000);

  const auto fire = [&] {
    // The timer leaves the map before it runs, because its callback adds the next one to the same
    // map.
    auto node = timers.extract(timers.begin());
    now = node.key();
    node.mapped()();
  };
  fire();  // healthy
  EXPECT_EQ(schedule.last_result(), ProbeResult::ALIVE);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers.begin()->first, 14000);

  hook.tick = 100;
  last_input = 1000;
  reachable = false;
  fire();
  EXPECT_EQ(schedule.last_result(), ProbeResult::UNREACHABLE);
  EXPECT_EQ(died, 0);

  // The previous probe sent an echo and moved tick to hook.now, so it is put back to 100 for the
  // same lead of 900.
  hook.tick = 100;
  reachable = true;
  fire();
  EXPECT_EQ(schedule.last_result(), ProbeResult::DEAD);
  EXPECT_EQ(died, 1);
  // A dead hook does not end the schedule: the next probe is still queued.
  EXPECT_EQ(timers.size(), 1u);
}

}  // namespace
}  // namespace sorrelvox
