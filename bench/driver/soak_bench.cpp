// A long run of whole dictations on in-memory collaborators: the records the
// driver holds and the process's resident memory before and after, which
// must stay flat however many dictations pass.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "core/driver/driver_fakes.h"

namespace sorrelvox {
namespace {

using machine_test::DriverRig;

// Resident set size in KiB, from /proc.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

// The fakes remember every call for the tests; the soak measures the driver,
// so their memories (and the clip files) are emptied after each dictation.
void forget_fake_logs(DriverRig& rig) {
  rig.published.clear();
  rig.snapshots.clear();
  rig.cues.clear();
  rig.notices.clear();
  rig.store->added.clear();
  rig.store->moved.clear();
  rig.store->transcribed_rows.clear();
  rig.store->final_texts.clear();
  rig.store->retried_rows.clear();
  rig.provider->requests.clear();
  rig.inserter->pasted_into.clear();
  rig.inserter->pasted_texts.clear();
  for (const auto& clip : rig.encoded)
    std::filesystem::remove(clip);
  rig.encoded.clear();
}

// Ordinary, offline, empty and cancelled endings, in turn.
void one_dictation(DriverRig& rig, int i) {
  if (i % 4 == 1) {
    rig.provider->script.push_back(
        ProviderFailure{.code = ErrorCode::NETWORK_DOWN, .retry = RetryKind::NEVER});
  }
  if (i % 4 == 2) rig.provider->script.push_back(ProviderText{.text = Transcript(" ")});
  rig.record_once();
  if (i % 4 == 3) rig.dispatch(ev::DoubleEsc{});
  rig.finish_transcriptions();
  rig.advance(5'000);  // restores, retries and their give-ups
  rig.finish_transcriptions();
  forget_fake_logs(rig);
}

void BM_DriverSoak(benchmark::State& bench) {
  const int dictations = static_cast<int>(bench.range(0));
  for (auto _ : bench) {
    DriverRig rig;
    rig.capture.recorded = Samples(16000 * 10, 700);  // ten seconds each
    for (int i = 0; i < 200; ++i)
      one_dictation(rig, i);  // warm-up: allocator pools settle
    const long rss_before = resident_kib();
    const auto records_before = rig.driver->live_records();
    for (int i = 0; i < dictations; ++i)
      one_dictation(rig, i);
    bench.counters["records_before"] = static_cast<double>(records_before);
    bench.counters["records_after"] = static_cast<double>(rig.driver->live_records());
    bench.counters["retrying_after"] = static_cast<double>(rig.driver->pending_retries());
    bench.counters["rss_before_kib"] = static_cast<double>(rss_before);
    bench.counters["rss_after_kib"] = static_cast<double>(resident_kib());
    bench.counters["scheduled_after"] = static_cast<double>(rig.driver->scheduler().size());
  }
  bench.SetItemsProcessed(bench.iterations() * dictations);
}
BENCHMARK(BM_DriverSoak)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorrelvox
BENCHMARK_MAIN();
