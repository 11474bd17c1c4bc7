// Cost of the hook callback's pure part: one snapshot read and one edge
// decision, for the edges the hook sees most.
#include <benchmark/benchmark.h>

#include "core/hooks/binding_wire.h"
#include "core/hooks/edges.h"
#include "core/hooks/snapshot_cell.h"

namespace sorrelvox {
namespace {

std::shared_ptr<const HookSnapshot> default_snapshot(bool capture = false) {
  WireBindings wire = default_bindings();
  wire["toggle"].push_back("win+w");
  wire["copy_last"].push_back("shift+mouse5");
  return std::make_shared<const HookSnapshot>(
      HookSnapshot{.table = share_table(table_from_wire(wire)), .capture = capture});
}

// A press and its release, with `repeats` auto-repeats between; reported
// per edge.
void run_pairs(benchmark::State& state, KeyCode code, int mods, int repeats, bool capture) {
  HookSnapshotCell cell(default_snapshot(capture));
  EdgeLogic logic;
  std::uint32_t now = 0;
  for (auto _ : state) {
    auto guard = cell.read();
    benchmark::DoNotOptimize(logic.on_edge(code, true, now += 1000, *guard, mods));
    for (int i = 0; i < repeats; ++i) {
      benchmark::DoNotOptimize(logic.on_edge(code, true, now += 30, *guard, mods));
    }
    benchmark::DoNotOptimize(logic.on_edge(code, false, now += 30, *guard, 0));
  }
  // Inverted rate: seconds per edge, shown with its SI prefix ("45n").
  state.counters["per_edge"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (repeats + 2),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PttMousePressRelease(benchmark::State& state) {
  run_pairs(state, 4099, 0, 0, false);
}
void BM_PttChordWithRepeats(benchmark::State& state) {
  run_pairs(state, 'D', MOD_CTRL | MOD_ALT, 8, false);
}
void BM_OneShotWinW(benchmark::State& state) {
  run_pairs(state, 'W', MOD_WIN, 0, false);
}
void BM_UnmatchedBoundKey(benchmark::State& state) {
  run_pairs(state, 'D', MOD_CTRL, 0, false);
}
void BM_CaptureKey(benchmark::State& state) {
  run_pairs(state, 'Q', MOD_CTRL, 0, true);
}
// Esc presses alternate single and double.
void BM_Esc(benchmark::State& state) {
  run_pairs(state, CODE_ESC, 0, 0, false);
}

// What the hook pays for an edge it does not route: a snapshot read and the
// membership tests.
void BM_RoutingCheckOfAnUnboundKey(benchmark::State& state) {
  HookSnapshotCell cell(default_snapshot());
  EdgeLogic logic;
  KeyCode code = 'Q';
  for (auto _ : state) {
    auto guard = cell.read();
    benchmark::DoNotOptimize(guard->bound(code) || guard->capture || logic.tracks(code));
  }
}

void BM_SnapshotRead(benchmark::State& state) {
  HookSnapshotCell cell(default_snapshot());
  for (auto _ : state) {
    auto guard = cell.read();
    benchmark::DoNotOptimize(guard->suppress);
  }
}

BENCHMARK(BM_PttMousePressRelease);
BENCHMARK(BM_PttChordWithRepeats);
BENCHMARK(BM_OneShotWinW);
BENCHMARK(BM_UnmatchedBoundKey);
BENCHMARK(BM_CaptureKey);
BENCHMARK(BM_Esc);
BENCHMARK(BM_RoutingCheckOfAnUnboundKey);
BENCHMARK(BM_SnapshotRead);

}  // namespace
}  // namespace sorrelvox

BENCHMARK_MAIN();
