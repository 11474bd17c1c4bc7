// The channel between two processes: the round trip of a small request and
// its reply (goal: p50 within 100 us), and state_changed pushes per second
// from the core to the interface (goal: at least 50,000). This program is
// also the core: started with --serve <name> it serves the pipe.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ipc/server.h"
#include "support/common/child_process.h"
#include "support/common/temp_dir.h"
#include "ui/ipc/client.h"

namespace {

using namespace sorrelvox;
using Clock = std::chrono::steady_clock;

int serve(const std::string& name) {
  ipc::IpcServer* self = nullptr;
  ipc::IpcServer::Options options;
  options.name = name;
  options.handler = [&self](const ipc::Message& message) -> std::optional<ipc::Message> {
    const auto id = ipc::request_id(message);
    if (!id.has_value()) return std::nullopt;
    if (ipc::message_type(message) == "history_search") {
      // Pushes as fast as the writer drains, never past a full queue.
      const std::int64_t count = message.value("count", 0);
      for (std::int64_t i = 0; i < count; ++i) {
        while (self->queued_frames() >= ipc::OUTBOUND_QUEUE_MAX / 2)
          std::this_thread::yield();
        self->send(ipc::state_changed(i % 2 == 0 ? "recording" : "transcribing", i % 4));
      }
    }
    return ipc::reply(*id);
  };
  ipc::IpcServer server(std::move(options));
  self = &server;
  server.start();
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  return 0;
}

// A core in a child process and an interface client connected to it.
class Channel {
 public:
  Channel() : core_({std::filesystem::read_symlink("/proc/self/exe").string(), "--serve", name_}) {
    if (core_.read_line(std::chrono::seconds(20)) != "ready") throw std::runtime_error("no core");
    ui::IpcClient::Options options;
    options.name = name_;
    options.expected_image = std::filesystem::read_symlink("/proc/self/exe");
    options.on_message = [this](const ipc::Message& message) {
      const std::lock_guard lock(mutex_);
      if (ipc::message_type(message) == "reply") {
        last_reply_ = message["id"].get<std::int64_t>();
        arrived_.notify_one();
      } else {
        ++pushes_;
      }
    };
    client_ = std::make_unique<ui::IpcClient>(std::move(options));
    client_->connect();
  }

  // Sends a request and waits for its reply; the pushes seen meanwhile.
  std::int64_t ask(ipc::Message request) {
    const std::int64_t id = ++next_id_;
    request["id"] = id;
    std::unique_lock lock(mutex_);
    const std::int64_t before = pushes_;
    lock.unlock();
    client_->send(request);
    lock.lock();
    arrived_.wait(lock, [&] { return last_reply_ == id; });
    return pushes_ - before;
  }

 private:
  test::TempDir dir_;
  std::string name_ = (dir_ / "core.sock").string();
  test::ChildProcess core_;
  std::unique_ptr<ui::IpcClient> client_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::int64_t last_reply_ = 0;
  std::int64_t pushes_ = 0;
  std::int64_t next_id_ = 0;
};

void BM_RoundTripBetweenProcesses(benchmark::State& state) {
  Channel channel;
  const ipc::Message request{{"type", "get_config"}};
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    channel.ask(request);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_RoundTripBetweenProcesses)->Iterations(20000)->UseRealTime();

void BM_StateChangedPushes(benchmark::State& state) {
  Channel channel;
  const std::int64_t count = 20000;
  const ipc::Message request{{"type", "history_search"}, {"count", count}};
  for (auto _ : state) {
    if (channel.ask(request) != count) state.SkipWithError("pushes lost");
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StateChangedPushes)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--serve") return serve(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
