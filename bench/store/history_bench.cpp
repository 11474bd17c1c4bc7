// Speed of the history store at the size a long-used installation reaches:
// inserting rows, the history window's first search page, one cleanup pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/made_up_words.h"
#include "core/store/db.h"
#include "core/store/history.h"
#include "core/store/temp_dir.h"

namespace sorrelvox {
namespace {

// The default fill, and the row count that the insert and cleanup cases use for their items per
// second.
constexpr int ROWS = 100000;

using Words = bench::MadeUpWords;

// A database of ROWS delivered dictations with text and audio paths, built
// in one transaction (the build is not what is measured).
struct FilledDatabase {
  // Must stay ahead of conn: the connection's initialiser opens a file in this folder, and the
  // reverse order of destruction closes the database before the folder goes.
  test::TempDir dir;
  db::Connection conn = db::connect(dir / "history.db");
  Words words;

  // The row count is a parameter so that the search case can fill several sizes; the cleanup cases
  // take the default.
  explicit FilledDatabase(int rows = ROWS) {
    db::ensure_schema(conn);
    db::with_transaction(conn, [&](db::Connection& c) {
      db::Statement insert = c.prepare(
          "INSERT INTO history (seq, created_at, text_raw, text_final, duration_ms, "
          "delivery_status, audio_path, audio_release_at) VALUES (?, ?, ?, ?, 2000, 'inserted', "
          "?, ?)");
      for (int i = 0; i < rows; ++i) {
        const std::string text = words.sentence();
        // The audio paths are only text, as no file is created for them. The release time equals
        // created_at, so it also rises by 1000 a row.
        insert.bind_all(i, 1'700'000'000'000 + i * 1000LL, text, text,
                        (dir.path() / "audio" / (std::to_string(i) + ".flac")).string(),
                        1'700'000'000'000 + i * 1000LL);
        insert.run();
        insert.reset();
      }
    });
  }
};

// One iteration is a whole fill of 100000 rows in a new database, which is why a single iteration
// is enough.
void BM_InsertRows(benchmark::State& state) {
  for (auto _ : state) {
    // The folder, the schema and all sentences are prepared with the clock stopped, so that
    // generating text does not count as insert time.
    state.PauseTiming();
    test::TempDir dir;
    db::Connection conn = db::connect(dir / "history.db");
    db::ensure_schema(conn);
    HistoryStore store(conn);
    Words words;
    std::vector<std::string> texts;
    for (int i = 0; i < ROWS; ++i)
      texts.push_back(words.sentence());
    state.ResumeTiming();
    // As the driver does it: the row first, the text when it lands, each
    // its own transaction.
    for (int i = 0; i < ROWS; ++i) {
      NewHistoryRow row;
      row.seq = i;
      row.created_at = i;
      row.now = i;
      row.duration_ms = 2000;
      row.audio_path = dir / "audio" / (std::to_string(i) + ".flac");
      // The id from add() ties the text to its row, so the two calls must keep this order.
      const std::int64_t id = store.add(row);
      store.record_transcription(id, {Transcript(texts[static_cast<std::size_t>(i)]),
                                      Transcript(texts[static_cast<std::size_t>(i)])});
    }
  }
  // Counts rows, so one item covers both the add and the transcription that follows it.
  state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_InsertRows)->Unit(benchmark::kSecond)->Iterations(1);

// Fills a database of the given size, then times each first-page search by itself, since the
// percentiles need single latencies and not only the library's mean.
void BM_SearchFirstPage(benchmark::State& state) {
  FilledDatabase data(static_cast<int>(state.range(0)));
  HistoryStore store(data.conn);
  std::vector<std::string> queries;
  for (int i = 0; i < 200; ++i) {
    // The words come from the generator that wrote the rows. Half of the 200 queries have one word
    // and half have two; 1000 iterations go through the list five times.
    queries.push_back(i % 2 == 0 ? data.words.pick() : data.words.pick() + " " + data.words.pick());
  }
  std::vector<double> latencies_ms;
  std::size_t next = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto page = store.search(queries[next++ % queries.size()]);
    const auto end = std::chrono::steady_clock::now();
    found += page.size();
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    benchmark::DoNotOptimize(page);
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  const auto at = [&](double q) {
    // Rounds down to an existing sample: for 1000 samples p50 is 0.50 * 999 = 499.5, so element
    // 499. The list must be sorted and not empty.
    return latencies_ms[static_cast<std::size_t>(q * static_cast<double>(latencies_ms.size() - 1))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["rows_per_page"] =
      static_cast<double>(found) / static_cast<double>(latencies_ms.size());
}
// At the sizes of a year, a few years and a decade of daily use.
BENCHMARK(BM_SearchFirstPage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000);

// Measures a pass in which every row's release time has gone by, with the paths put back before
// each pass.
void BM_CleanupPass(benchmark::State& state) {
  FilledDatabase data;
  HistoryStore store(data.conn);
  // Comes to 1700103600001, which is 3601001 past the newest release time of 1700099999000.
  const std::int64_t now = 1'700'000'000'000 + ROWS * 1000LL + 3'600'001;
  std::size_t released = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Gives rows with a null path a new one, such as gone-7.flac for id 7, so that every pass
    // starts with a path in each row. The first pass finds nothing to restore, and the clock is
    // stopped meanwhile.
    db::Statement restore = data.conn.prepare(
        "UPDATE history SET audio_path = ? || id || '.flac' WHERE audio_path IS NULL");
    restore.bind_all((data.dir.path() / "gone-").string());
    restore.run();
    state.ResumeTiming();
    // Overwritten on each pass, so the counter shows the last pass alone and not a sum.
    released = store.cleanup(now, 60).size();
  }
  state.counters["released"] = static_cast<double>(released);
  state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_CleanupPass)->Unit(benchmark::kMillisecond)->Iterations(5);

// With now at 0 every release time lies in the future, so the passes need no restoring in between
// and the timer is never paused.
void BM_CleanupPassNothingDue(benchmark::State& state) {
  FilledDatabase data;
  HistoryStore store(data.conn);
  for (auto _ : state)
    benchmark::DoNotOptimize(store.cleanup(0, 60));
}
BENCHMARK(BM_CleanupPassNothingDue)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorrelvox

BENCHMARK_MAIN();
