// The driver's own overhead per dispatch (stale check, step, bookkeeping,
// snapshot and publication) with collaborators that do nothing, and the
// FIFO hand-off from another thread.

#include <benchmark/benchmark.h>

#include <thread>

#include "core/driver/driver.h"

namespace sorrelvox {
namespace {

DriverDeps quiet_deps() {
  DriverDeps deps;
  deps.set_hook_snapshot = [](std::shared_ptr<const HookSnapshot> s) {
    benchmark::DoNotOptimize(s);
  };
  deps.publish_state = [](const State& s) { benchmark::DoNotOptimize(&s); };
  return deps;
}

void BM_DispatchIgnoredEvent(benchmark::State& bench) {
  Driver driver(quiet_deps());
  for (auto _ : bench)
    driver.dispatch(ev::EscPressed{});
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_DispatchIgnoredEvent);

void BM_DispatchStaleResult(benchmark::State& bench) {
  Driver driver(quiet_deps());
  for (auto _ : bench)
    driver.dispatch(ev::TranscribeOk{99});
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_DispatchStaleResult);

void BM_PostAndDrainFromAnotherThread(benchmark::State& bench) {
  Driver driver(quiet_deps());
  constexpr int BATCH = 1000;
  for (auto _ : bench) {
    std::thread producer([&driver] {
      for (int i = 0; i < BATCH; ++i)
        driver.post_job([] {});
    });
    producer.join();
    driver.drain();
  }
  bench.SetItemsProcessed(bench.iterations() * BATCH);
}
BENCHMARK(BM_PostAndDrainFromAnotherThread);

}  // namespace
}  // namespace sorrelvox
