// The interface process as the core sees it, on a private Xvfb: how long a
// state_changed push takes to put the pill on the screen, and how much
// memory the process holds with the history window open over a history of
// 10,000 rows. This program plays the core: it serves the real pipe with the
// real server, starts the real interface, and watches the X server from a
// connection of its own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ipc/protocol.h"
#include "core/ipc/server.h"
#include "support/x11/child.h"
#include "support/x11/test_desktop.h"

#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using sorrelvox::ipc::Message;
using Clock = std::chrono::steady_clock;

constexpr int HISTORY_ROWS = 10000;

Message page_reply(std::int64_t id, const Message& request) {
  const std::size_t limit = std::min<std::size_t>(request.value("limit", 100), HISTORY_ROWS);
  Message rows = Message::array();
  for (std::size_t i = 0; i < limit; ++i) {
    const auto row_id = static_cast<std::int64_t>(HISTORY_ROWS - i);
    rows.push_back({{"id", row_id},
                    {"created_at", 1797588330000 - row_id * 60000},
                    {"text", "Продиктованный текст номер " + std::to_string(row_id) +
                                 ", достаточно длинный, чтобы занять строку списка целиком."},
                    {"status", "inserted"},
                    {"error_code", nullptr},
                    {"target_app", "firefox.exe"},
                    {"duration_ms", 2400},
                    {"retry_count", 0}});
  }
  return sorrelvox::ipc::reply(id, Message{{"rows", rows}, {"total", HISTORY_ROWS}});
}

// The core's side: the server, and the interface it started.
class Rig {
 public:
  Rig() {
    auto& desktop = sorrelvox::x11test::TestDesktop::get();
    sorrelvox::ipc::IpcServer::Options options;
    options.name = (desktop.scratch() / "run" / "bench-pipe").string();
    options.handler = [this](const Message& message) -> std::optional<Message> {
      const auto id = sorrelvox::ipc::request_id(message);
      if (!id) return std::nullopt;
      if (sorrelvox::ipc::message_type(message) == "history_search") {
        ++searches_answered_;
        return page_reply(*id, message);
      }
      return sorrelvox::ipc::reply(*id, std::nullopt, "unimplemented");
    };
    options.on_connect = [this] { connected_ = true; };
    server_ = std::make_unique<sorrelvox::ipc::IpcServer>(std::move(options));
    server_->start();
    interface_ = std::make_unique<sorrelvox::x11test::Child>(sorrelvox::x11test::Child::Options{
        {std::string(SORRELVOX_BINARY_DIR) + "/sorrelvox", "--ui", server_->name(), "-"},
        desktop.child_env(),
        false,
        false});
    wait([&] { return connected_.load(); }, 10s, "the interface did not connect");
    display_ = XOpenDisplay(nullptr);
  }

  ~Rig() {
    server_->stop();
    interface_->wait(5s);
    XCloseDisplay(display_);
  }

  void push(const Message& message) { server_->send(message); }
  int pid() const { return interface_->pid(); }
  int searches_answered() const { return searches_answered_.load(); }
  Display* display() const { return display_; }

  static void wait(const std::function<bool()>& done, std::chrono::milliseconds limit,
                   const char* failure) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > deadline) throw std::runtime_error(failure);
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  std::unique_ptr<sorrelvox::ipc::IpcServer> server_;
  std::unique_ptr<sorrelvox::x11test::Child> interface_;
  std::atomic<bool> connected_{false};
  std::atomic<int> searches_answered_{0};
  Display* display_ = nullptr;
};

// The pill: the one 210 x 46 override-redirect child of the root.
Window find_pill(Display* display) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  Window pill = None;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, children[i], &attributes);
    if (attributes.override_redirect && attributes.width == 210 && attributes.height == 46) {
      pill = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return pill;
}

// Waits for a map or unmap event of `window`.
void await_event(Display* display, Window window, int type) {
  const auto deadline = Clock::now() + 5s;
  XEvent event;
  for (;;) {
    while (XPending(display) > 0) {
      XNextEvent(display, &event);
      if (event.type == type && event.xany.window == window) return;
    }
    if (Clock::now() > deadline) throw std::runtime_error("the pill did not change");
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

Message state(const char* value) { return sorrelvox::ipc::state_changed(value); }

// From the core's send of state_changed "recording" to the pill's MapNotify
// seen by another X client: pipe, reader thread, hand-over to the GUI
// thread, paint and map.
void BM_StatePushToPillMapped(benchmark::State& bench) {
  Rig rig;
  Display* display = rig.display();
  // The pill exists from the start, hidden; it is placed on its first show.
  rig.push(state("recording"));
  Window pill = None;
  Rig::wait([&] { return (pill = find_pill(display)) != None; }, 10s, "no pill");
  XSelectInput(display, pill, StructureNotifyMask);
  XSync(display, True);
  rig.push(state("idle"));
  await_event(display, pill, UnmapNotify);

  std::vector<double> samples;
  for (auto _ : bench) {
    const auto start = Clock::now();
    rig.push(state("recording"));
    await_event(display, pill, MapNotify);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    bench.SetIterationTime(elapsed);
    samples.push_back(elapsed * 1000.0);
    rig.push(state("idle"));
    await_event(display, pill, UnmapNotify);
  }
  std::sort(samples.begin(), samples.end());
  bench.counters["p50_ms"] = samples[samples.size() / 2];
  bench.counters["p90_ms"] = samples[samples.size() * 9 / 10];
  bench.counters["max_ms"] = samples.back();
}
BENCHMARK(BM_StatePushToPillMapped)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

std::int64_t resident_kb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// The interface's resident memory with the history window open on the first
// page of a 10,000-row history, after a few searches and live refreshes.
void BM_ResidentWithHistoryOpen(benchmark::State& bench) {
  for (auto _ : bench) {
    Rig rig;
    std::this_thread::sleep_for(1s);
    bench.counters["rss_before_window_mb"] = static_cast<double>(resident_kb(rig.pid())) / 1024.0;
    rig.push(sorrelvox::ipc::open_window("history"));
    Rig::wait([&] { return rig.searches_answered() >= 1; }, 10s, "no search");
    for (int i = 0; i < 5; ++i) {
      rig.push(sorrelvox::ipc::history_changed());
      Rig::wait([&] { return rig.searches_answered() >= 2 + i; }, 10s, "no refresh");
    }
    // The last page is painted once the interface has been idle a moment.
    std::this_thread::sleep_for(1s);
    bench.counters["rss_mb"] = static_cast<double>(resident_kb(rig.pid())) / 1024.0;
  }
}
BENCHMARK(BM_ResidentWithHistoryOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
