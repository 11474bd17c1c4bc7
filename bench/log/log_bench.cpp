// What logging costs the threads that log: a record written to the file, a
// record dropped by level or by the redaction filter, message formatting,
// and the throw-site capture every exception now pays.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "log/log.h"
#include "support/common/temp_dir.h"

namespace {

using namespace sorrelvox;

// Logging configured into a temporary folder for one benchmark.
class LogFolder {
 public:
  LogFolder() { log::configure_logging(folder_.path()); }
  ~LogFolder() { log::shutdown_logging(); }
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;

 private:
  test::TempDir folder_;
};

void BM_InfoRecordToFile(benchmark::State& state) {
  LogFolder folder;
  log::Logger& logger = log::get_logger("sorrelvox.bench");
  for (auto _ : state)
    logger.info("delivered row %d as %s in %d ms", 1234, "inserted", 87);
}
BENCHMARK(BM_InfoRecordToFile);

void BM_DebugRecordDroppedByLevel(benchmark::State& state) {
  LogFolder folder;
  log::Logger& logger = log::get_logger("sorrelvox.bench");
  for (auto _ : state)
    logger.debug("edge %s at %d", "down", 42);
}
BENCHMARK(BM_DebugRecordDroppedByLevel);

void BM_SensitiveRecordDroppedByFilter(benchmark::State& state) {
  LogFolder folder;
  log::Logger& logger = log::get_logger("sorrelvox.bench");
  const Transcript transcript("some words the user said");
  for (auto _ : state)
    logger.info("transcribed %s", transcript);
}
BENCHMARK(BM_SensitiveRecordDroppedByFilter);

void BM_FormatMessage(benchmark::State& state) {
  const log::Arg args[] = {log::make_arg(1234), log::make_arg("inserted"), log::make_arg(0xBEEF)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(log::format_message("row %d as %r, flags 0x%08X", args));
  }
}
BENCHMARK(BM_FormatMessage);

[[gnu::noinline]] void throw_at_depth(int depth) {
  if (depth == 0) throw std::runtime_error("x");
  throw_at_depth(depth - 1);
  benchmark::ClobberMemory();
}

void BM_ThrowAndCatch(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  for (auto _ : state) {
    try {
      throw_at_depth(depth);
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(&e);
    }
  }
}
BENCHMARK(BM_ThrowAndCatch)->Arg(1)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
