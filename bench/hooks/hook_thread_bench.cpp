// The hook thread's two costs: the decision per edge on the hook's path (a
// snapshot read, the routing tests, the edge decision and the post to the
// driver's queue), and the whole way from an XTest press on a private Xvfb
// to PressPTT on the driver's queue. Each reports p50 and p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/driver/driver.h"
#include "core/hooks/binding_wire.h"
#include "core/hooks/hook_thread.h"
#include "platform/linux/x11_hook.h"
#include "support/x11/event_window.h"
#include "support/x11/test_desktop.h"

namespace sorrelvox {
namespace {

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, std::vector<double>& ns) {
  if (ns.empty()) return;
  std::sort(ns.begin(), ns.end());
  state.counters["p50_ns"] = ns[ns.size() / 2];
  state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
}

std::shared_ptr<const HookSnapshot> default_snapshot() {
  return std::make_shared<const HookSnapshot>(
      HookSnapshot{.table = share_table(table_from_wire(default_bindings()))});
}

// Hands the sink to the benchmark, which then plays the hook thread.
class BenchBackend final : public platform::InputHookBackend {
 public:
  platform::HookSink* sink = nullptr;
  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;

  std::optional<std::string> install(platform::HookSink& s, platform::HookSignals&) override {
    sink = &s;
    return std::nullopt;
  }
  std::optional<std::string> pump() override {
    std::unique_lock lock(mutex);
    stopped.wait(lock, [this] { return stop; });
    return std::nullopt;
  }
  bool key_down(std::int32_t) override { return false; }
  int read_modifiers() noexcept override { return 0; }
  void wake() override {}
  void request_reinstall() override {}
  void request_stop() override {
    std::lock_guard lock(mutex);
    stop = true;
    stopped.notify_all();
  }
  std::uint32_t tick_now() const noexcept override { return 0; }
  void silence_for_test() override {}
};

// Mouse 4 pressed and released, the ptt default, through the real driver
// adapter onto the driver's queue (which keeps every event; it is not
// drained).
void BM_DecisionPerEdge(benchmark::State& state) {
  DriverDeps deps;
  Driver driver(std::move(deps));
  auto backend = std::make_unique<BenchBackend>();
  BenchBackend* raw = backend.get();
  HookThread hooks({.backend = std::move(backend),
                    .on_event = driver.hook_adapter(),
                    .first = default_snapshot()});
  hooks.start();
  hooks.wait_ready(std::chrono::seconds(5));
  // The sink is only ever called by one thread at a time: the hook thread
  // sits in the pump, so this one stands in for it.
  platform::HookSink& sink = *raw->sink;
  std::vector<double> ns;
  ns.reserve(200000);
  std::uint32_t tick = 0;
  for (auto _ : state) {
    for (bool pressed : {true, false}) {
      const auto start = Clock::now();
      benchmark::DoNotOptimize(sink.on_edge({4099, pressed, tick += 100}));
      ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
  }
  report(state, ns);
  hooks.stop();
}
BENCHMARK(BM_DecisionPerEdge)->Iterations(50000);

// Edges of `code` with a consumer that does nothing: the decision alone.
void decide_only(benchmark::State& state, KeyCode code) {
  auto backend = std::make_unique<BenchBackend>();
  BenchBackend* raw = backend.get();
  HookThread hooks({.backend = std::move(backend),
                    .on_event = [](const EdgeDecision&) {},
                    .first = default_snapshot()});
  hooks.start();
  hooks.wait_ready(std::chrono::seconds(5));
  platform::HookSink& sink = *raw->sink;
  std::vector<double> ns;
  ns.reserve(200000);
  std::uint32_t tick = 0;
  for (auto _ : state) {
    for (bool pressed : {true, false}) {
      const auto start = Clock::now();
      benchmark::DoNotOptimize(sink.on_edge({code, pressed, tick += 100}));
      ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
  }
  report(state, ns);
  hooks.stop();
}
// Mouse 4 (bound, swallowed) and an unbound key (the commonest edge).
void BM_DecisionOnlyMouse4(benchmark::State& state) {
  decide_only(state, 4099);
}
void BM_DecisionOnlyUnboundKey(benchmark::State& state) {
  decide_only(state, 'Q');
}
BENCHMARK(BM_DecisionOnlyMouse4)->Iterations(50000);
BENCHMARK(BM_DecisionOnlyUnboundKey)->Iterations(50000);

// XTest press of Mouse 4 on a private Xvfb until PressPTT is on the queue.
void BM_XTestPressToQueue(benchmark::State& state) {
  x11test::TestDesktop::get();
  x11test::EventWindow sender;
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<Clock::time_point> queued;
  bool released = false;
  DriverDeps deps;
  Driver driver(std::move(deps));
  HookThread hooks({.backend = std::make_unique<platform::x11::X11InputHook>(),
                    .on_event =
                        [&](const EdgeDecision& d) {
                          driver.on_hook_event(d);
                          std::lock_guard lock(mutex);
                          if (d.event == EdgeEvent::PRESS) queued = Clock::now();
                          if (d.event == EdgeEvent::RELEASE) released = true;
                          arrived.notify_all();
                        },
                    .first = default_snapshot()});
  hooks.start();
  hooks.wait_ready(std::chrono::seconds(5));
  std::vector<double> ns;
  int missed = 0;
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      queued.reset();
    }
    const auto start = Clock::now();
    sender.button(8, true);
    {
      std::unique_lock lock(mutex);
      arrived.wait_for(lock, std::chrono::seconds(5), [&] { return queued.has_value(); });
      if (queued) {
        ns.push_back(std::chrono::duration<double, std::nano>(*queued - start).count());
      } else {
        ++missed;
      }
    }
    // As a hand would, the next press comes after this release was seen.
    sender.button(8, false);
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
    released = false;
  }
  report(state, ns);
  state.counters["missed"] = missed;
  hooks.stop();
}
BENCHMARK(BM_XTestPressToQueue)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorrelvox

BENCHMARK_MAIN();
