// A transcription request on a warm, reused connection against one that
// has to open TCP and TLS first, both against the local HTTPS stand-in.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "core/stt/groq.h"
#include "support/stt/https_stand_in.h"

namespace sorrelvox {
namespace {

constexpr std::size_t CLIP_BYTES = 20'000;  // about one second of FLAC speech

struct Bench {
  Bench() {
    clip.path = server.folder() / "bench.flac";
    clip.duration_ms = 1000;
    std::ofstream(clip.path, std::ios::binary) << "fLaC" << std::string(CLIP_BYTES - 4, '\x5a');
    options.language = "en";
  }

  std::unique_ptr<GroqProvider> provider() {
    return std::make_unique<GroqProvider>([] { return std::optional<std::string>("gsk_bench"); },
                                          "whisper-large-v3-turbo",
                                          std::make_shared<WarmConnectionPool>(server.endpoint()));
  }

  test::HttpsStandIn server;
  AudioClip clip;
  TranscriptionOptions options;
};

Bench& bench() {
  static Bench instance;
  return instance;
}

double seconds_of(const std::function<void()>& run) {
  const auto started = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// A new pool every time: connect, TLS handshake, request.
void BM_RequestCold(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    auto groq = b.provider();
    benchmark::DoNotOptimize(groq->transcribe(b.clip, b.options));
  }
}
BENCHMARK(BM_RequestCold)->Unit(benchmark::kMillisecond);

// One warmed pool: every request reuses the kept-alive connection.
void BM_RequestWarm(benchmark::State& state) {
  Bench& b = bench();
  auto groq = b.provider();
  groq->warm();
  for (auto _ : state)
    benchmark::DoNotOptimize(groq->transcribe(b.clip, b.options));
}
BENCHMARK(BM_RequestWarm)->Unit(benchmark::kMillisecond);

// Both side by side in the same iterations, so the ratio compares like with
// like; the goal is a ratio of 0.5 or less.
void BM_WarmVersusCold(benchmark::State& state) {
  Bench& b = bench();
  auto warm = b.provider();
  warm->warm();
  double cold_s = 0.0;
  double warm_s = 0.0;
  for (auto _ : state) {
    cold_s += seconds_of([&] { b.provider()->transcribe(b.clip, b.options); });
    warm_s += seconds_of([&] { warm->transcribe(b.clip, b.options); });
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["cold_ms"] = cold_s * 1000.0 / n;
  state.counters["warm_ms"] = warm_s * 1000.0 / n;
  state.counters["warm_to_cold"] = warm_s / cold_s;
}
BENCHMARK(BM_WarmVersusCold)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace sorrelvox
