// The history window's request end to end: a history_search frame written
// to the pipe, routed and served on the core's read thread over the
// services' read-only connection against 100k rows, and its reply read back
// and decoded by the client.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/made_up_words.h"
#include "core/ipc/raw_peer.h"
#include "core/ipc/server.h"
#include "core/services/message_router.h"
#include "core/services/ui_services.h"
#include "core/store/db.h"
#include "support/common/temp_dir.h"

namespace sorrelvox {
namespace {

// Also bounds the random offsets of the deep-page case, so the two stay in step when the size
// changes.
constexpr int ROWS = 100000;

using Words = bench::MadeUpWords;

// 100k delivered dictations, the services and the pipe server in front of
// them, and a client that has completed the handshake.
struct ServedHistory {
  // Declared first and so destroyed last, after the services and the server whose database and
  // socket live in this folder.
  test::TempDir dir;
  Words words;
  std::unique_ptr<services::UiServices> services;
  std::unique_ptr<services::UiMessageRouter> router;
  std::unique_ptr<ipc::IpcServer> server;
  std::unique_ptr<ipc::test::RawPeer> client;

  // Builds from the back to the front: the filled database, the services that read it, the router
  // that calls them, the server that calls the router, and last the client. The inner block closes
  // the writing connection before the services are given the file.
  ServedHistory() {
    {
      db::Connection conn = db::connect(dir / "history.db");
      db::ensure_schema(conn);
      db::with_transaction(conn, [&](db::Connection& c) {
        db::Statement insert = c.prepare(
            "INSERT INTO history (seq, created_at, text_raw, text_final, duration_ms, "
            "delivery_status, target_app) VALUES (?, ?, ?, ?, 2000, 'inserted', 'kate')");
        for (int i = 0; i < ROWS; ++i) {
          const std::string text = words.sentence();
          // Rows lie 1000 apart in created_at, so the last one, i = 99999, gets 1700099999000. Raw
          // and final text are the same sentence.
          insert.bind_all(i, 1'700'000'000'000 + i * 1000LL, text, text);
          insert.run();
          insert.reset();
        }
      });
    }
    services::UiServices::Deps deps;
    deps.db_path = dir / "history.db";
    services = std::make_unique<services::UiServices>(std::move(deps));
    // Only the last collaborator does work here: it passes a message on to the services. The
    // others are a sink for events, a constant true and a null.
    router = std::make_unique<services::UiMessageRouter>(services::UiMessageRouter::Collaborators{
        [](Event) {}, [] { return true; }, nullptr,
        [this](std::string_view kind, const services::Json& m) {
          return services->handle(kind, m);
        }});
    ipc::IpcServer::Options options;
    options.name = (dir / "core.sock").string();
    // The handler reaches the router through this, so the router must exist before start() and
    // outlive the server's last call.
    options.handler = [this](const ipc::Message& m) { return router->handle(m); };
    server = std::make_unique<ipc::IpcServer>(std::move(options));
    server->start();
    client = std::make_unique<ipc::test::RawPeer>(server->name());
    client->handshake();
  }
  // The client hangs up first, then the server stops while router and services still exist. The
  // members are destroyed only after this body, so no handler call can reach a destroyed one.
  ~ServedHistory() {
    client.reset();
    server->stop();
  }
};

// Sorts the caller's samples in place and needs at least one, since the index below is taken from
// size() - 1.
void report(benchmark::State& state, std::vector<double>& latencies_ms, std::size_t rows) {
  std::sort(latencies_ms.begin(), latencies_ms.end());
  const auto at = [&](double q) {
    // The cast rounds the index down: with 1000 samples p99 is 0.99 * 999 = 989.01, so element 989
    // of the sorted list.
    return latencies_ms[static_cast<std::size_t>(q * static_cast<double>(latencies_ms.size() - 1))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p90_ms"] = at(0.90);
  state.counters["p99_ms"] = at(0.99);
  state.counters["rows_per_page"] =
      static_cast<double>(rows) / static_cast<double>(latencies_ms.size());
}

// `make` gives the request's fields for the i-th call.
template <class Make>
void run_search(benchmark::State& state, Make make) {
  // A static in a template exists once per Make type, so each benchmark's lambda has a fixture of
  // its own. It is built on the first call, before the timed loop, and kept until the program
  // exits.
  static ServedHistory served;  // built once for every case
  std::vector<double> latencies_ms;
  std::size_t rows = 0;
  std::int64_t id = 0;
  for (auto _ : state) {
    // The request is built before the clock starts, so picking words and filling fields stay out
    // of the percentiles, though they do count in the library's own iteration time.
    ipc::Message request = make(served.words);
    request["type"] = "history_search";
    request["id"] = ++id;
    const auto start = std::chrono::steady_clock::now();
    served.client->send(request);
    const std::optional<ipc::Message> reply = served.client->next();
    const auto end = std::chrono::steady_clock::now();
    // A missing reply or one without a result ends the run before report(), so no percentiles come
    // from a partial set of samples.
    if (!reply || !reply->contains("result")) {
      state.SkipWithError("no reply");
      return;
    }
    rows += (*reply)["result"]["rows"].size();
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  report(state, latencies_ms, rows);
}

// Alternates the query shape: calls 0, 2, 4 ask for one word, calls 1, 3, 5 for two words joined
// by a space.
void BM_SearchOverThePipe(benchmark::State& state) {
  int i = 0;
  run_search(state, [&](Words& words) {
    return ipc::Message{{"query", i++ % 2 == 0 ? words.pick() : words.pick() + " " + words.pick()}};
  });
}
BENCHMARK(BM_SearchOverThePipe)->Unit(benchmark::kMillisecond)->Iterations(1000);

// Sends no query, only a limit of 50, so this case measures paging without a text match.
void BM_NewestPageOverThePipe(benchmark::State& state) {
  run_search(state, [](Words&) { return ipc::Message{{"limit", 50}}; });
}
BENCHMARK(BM_NewestPageOverThePipe)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_FullPageDeepOffsetOverThePipe(benchmark::State& state) {
  std::mt19937 random(7);
  run_search(state, [&](Words&) {
    // The offset runs from 0 to 99799, so even the deepest page ends at row 99999 and all 200 rows
    // exist. The fixed seed repeats the same offsets in every run.
    return ipc::Message{{"limit", 200}, {"offset", static_cast<int>(random() % (ROWS - 200))}};
  });
}
BENCHMARK(BM_FullPageDeepOffsetOverThePipe)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
}  // namespace sorrelvox

BENCHMARK_MAIN();
