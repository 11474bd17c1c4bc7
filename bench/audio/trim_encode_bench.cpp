// Trimming and FLAC encoding of a finished recording, the work the driver
// does between the release and the history row. Reported per clip in
// milliseconds, and as a multiple of real time ("x_realtime": seconds of
// audio handled per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include "core/audio/encode.h"
#include "core/audio/trim.h"
#include "support/common/temp_dir.h"

namespace {

using sorrelvox::Samples;
namespace fs = std::filesystem;

// Half a second of room noise, then syllable-like tone bursts with pauses,
// then another half second of noise: what a dictation looks like to the
// trimmer and the encoder.
Samples dictation(int seconds) {
  const std::size_t n = static_cast<std::size_t>(seconds) * sorrelvox::SAMPLE_RATE_HZ;
  Samples out(n);
  std::mt19937 random(7);
  std::normal_distribution<double> hiss(0.0, 60.0);
  const std::size_t edge = sorrelvox::SAMPLE_RATE_HZ / 2;
  for (std::size_t i = 0; i < n; ++i) {
    double value = hiss(random);
    const bool speaking = i >= edge && i + edge < n && (i / 2400) % 3 != 2;
    if (speaking) {
      const double t = static_cast<double>(i) / sorrelvox::SAMPLE_RATE_HZ;
      value += 6000.0 * std::sin(2 * std::numbers::pi * (180.0 + 40.0 * std::sin(3 * t)) * t) +
               2000.0 * std::sin(2 * std::numbers::pi * 900.0 * t);
    }
    out[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
  return out;
}

void report(benchmark::State& state, int seconds) {
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["audio_s"] = seconds;
}

void BM_Trim(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const Samples clip = dictation(seconds);
  for (auto _ : state)
    benchmark::DoNotOptimize(sorrelvox::trim_silence(clip));
  report(state, seconds);
}

void BM_EncodeFlac(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const Samples clip = dictation(seconds);
  const sorrelvox::test::TempDir folder;
  const fs::path path = folder.path() / "audio" / "clip.flac";
  for (auto _ : state)
    benchmark::DoNotOptimize(sorrelvox::encode_flac(clip, path));
  report(state, seconds);
}

void BM_TrimAndEncode(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const Samples clip = dictation(seconds);
  const sorrelvox::test::TempDir folder;
  const fs::path path = folder.path() / "audio" / "clip.flac";
  for (auto _ : state) {
    const auto trimmed = sorrelvox::trim_silence(clip);
    benchmark::DoNotOptimize(sorrelvox::encode_flac(trimmed.samples(), path));
  }
  report(state, seconds);
}

BENCHMARK(BM_Trim)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeFlac)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimAndEncode)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
