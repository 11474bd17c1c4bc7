// Building the request body and reading the answer, per clip size.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/stt/groq.h"
#include "core/stt/groq_response.h"

namespace sorrelvox {
namespace {

// Clip sizes in seconds of FLAC speech at roughly 20 kB per second, up to the
// service's 20-minute limit.
void ClipSeconds(benchmark::internal::Benchmark* b) {
  for (int seconds : {1, 10, 60, 300, 1200})
    b->Arg(seconds);
}

void BM_BuildMultipart(benchmark::State& state) {
  const std::string flac(static_cast<std::size_t>(state.range(0)) * 20'000, '\x5a');
  const std::optional<std::string> prompt =
      "A work dictation about servers and development; it mentions Kubernetes, nginx.";
  for (auto _ : state) {
    benchmark::DoNotOptimize(GroqProvider::build_multipart(
        flac, "5d41402abc4b2a76b9719d911017c592.flac", "whisper-large-v3-turbo", "en", prompt));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(flac.size()));
}
BENCHMARK(BM_BuildMultipart)->Apply(ClipSeconds);

// The answer's text grows with the clip: about 2.5 words a second.
void BM_ParseResponse(benchmark::State& state) {
  std::string words;
  const auto count = static_cast<std::size_t>(state.range(0)) * 5 / 2;
  for (std::size_t i = 0; i < count; ++i)
    words += i % 2 ? "сервер " : "deploy ";
  const std::string body = nlohmann::json{{"text", words}, {"x_groq", {{"id", "req_01"}}}}.dump();
  const HttpResponse response{200, {{"Content-Type", "application/json"}}, body};
  for (auto _ : state) {
    check_transcription_status(response);
    benchmark::DoNotOptimize(transcript_text(response.body, response.status));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_ParseResponse)->Apply(ClipSeconds);

}  // namespace
}  // namespace sorrelvox

BENCHMARK_MAIN();
