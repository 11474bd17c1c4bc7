// The cost of one machine step over a whole dictation, and of a step that
// only queues or refuses presses.

#include <benchmark/benchmark.h>

#include "core/machine/step.h"

namespace sorrelvox {
namespace {

// Feeds the five events in order through step, each on the state the last one returned, so every
// step sees the phase its predecessor left behind.
void BM_WholeDictation(benchmark::State& bench) {
  const Event script[] = {ev::PressPTT{42}, ev::CaptureStarted{}, ev::ReleasePTT{},
                          ev::TranscribeOk{1}, ev::InsertOk{1}};
  for (auto _ : bench) {
    State s = initial_state();
    // The clock starts at 1000 and gains 400 before each call, so the steps see 1400, 1800, 2200,
    // 2600 and 3000.
    std::int64_t now = 1000;
    for (const Event& e : script) {
      StepResult r = step(s, e, now += 400);
      benchmark::DoNotOptimize(r.effects.data());
      s = std::move(r.state);
    }
    benchmark::DoNotOptimize(s);
  }
  // Counts events, not dictations: each iteration adds 5 items.
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(std::size(script)));
}
BENCHMARK(BM_WholeDictation);

void BM_PressWhileFinalizingWithFullQueue(benchmark::State& bench) {
  State s{.phase = Phase::Finalizing,
          .queue = PressQueue{{.seq = 2}, {.seq = 3}, {.seq = 4}},
          .active = ActiveDictation{.seq = 1, .started_at = 0},
          .next_seq = 5};
  for (auto _ : bench) {
    // The returned state is not assigned back to s, so each press meets the same three queued
    // entries.
    StepResult r = step(s, ev::PressPTT{7}, 5000);
    benchmark::DoNotOptimize(r);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PressWhileFinalizingWithFullQueue);

}  // namespace
}  // namespace sorrelvox

BENCHMARK_MAIN();
