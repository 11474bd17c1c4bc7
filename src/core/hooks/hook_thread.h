#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/hooks/edges.h"
#include "core/hooks/snapshot_cell.h"
#include "core/hooks/watchdog.h"
#include "platform/input_hook.h"

namespace sorrelvox {

// The thread that owns the system-wide input hook ("sorrelvox-hooks"). For
// every edge the hook routes here it does one snapshot read, a few
// membership tests, at most one modifier read, one EdgeDecision and one call
// of the consumer: no lock, no I/O, no allocation beyond what the consumer
// posts. The EdgeLogic belongs to the thread, not to one installation, so a
// press before a reinstall pairs with its release after it.
//
// Construction API (the core's start-up):
//   HookThread hooks({.backend = platform::open_input_hook(),
//                     .on_event = driver.hook_adapter(),
//                     .first = snapshot,
//                     .on_died = [&] { driver.post(ev::HookDied{}); }});
//   hooks.start();
//   if (!hooks.wait_ready(5s) || hooks.install_failed()) exit(3);
//   ... deps.set_hook_snapshot = [&](auto s) { hooks.set_snapshot(s); };
//   ... deps.request_hook_reinstall = [&] { hooks.request_reinstall(); };
//   hooks.stop();  // at shut-down; the destructor stops too
//
// Thread rules: start, wait_ready, install_failed and stop on the owning
// thread (main); set_snapshot, snapshot, request_reinstall, the liveness
// calls and silence_for_test on any thread; `on_event` and `on_died` run on
// the hook thread and must only enqueue.
class HookThread final : public HookLiveness, private platform::HookSink {
 public:
  using Consumer = std::function<void(const EdgeDecision&)>;

  struct Deps {
    std::unique_ptr<platform::InputHookBackend> backend;
    // Gets every decision that reports an event; runs inside the hook.
    Consumer on_event;
    // Null reads as the default snapshot.
    std::shared_ptr<const HookSnapshot> first;
    // The hook ended without being stopped (the display went away, a
    // reinstall failed): the machine's HookDied. Optional.
    std::function<void()> on_died;
    // Sends the disguise keystroke when a decision asks for it. Optional.
    std::function<void()> send_disguise;
  };

  explicit HookThread(Deps deps);
  HookThread(const HookThread&) = delete;
  HookThread& operator=(const HookThread&) = delete;
  // Stops the thread and waits for it to end.
  ~HookThread();

  void start();
  // Whether installation finished (succeeded or failed) within `timeout`.
  bool wait_ready(std::chrono::milliseconds timeout);
  // Why installation (or a later reinstall) failed, or why the hook ended.
  std::optional<std::string> install_failed() const;
  // Whether the thread has ended.
  bool ended() const;
  // Asks the thread to end; true when it did within `timeout`.
  bool stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  // Returns the snapshot's generation (counted from 1).
  std::uint64_t set_snapshot(std::shared_ptr<const HookSnapshot> snapshot);
  // The latest snapshot's generation, and that of the latest one whose
  // grabs are in force: a point a caller can wait for.
  std::uint64_t generation() const noexcept { return generation_.load(std::memory_order_acquire); }
  std::uint64_t applied_generation() const noexcept {
    return applied_.load(std::memory_order_acquire);
  }
  std::shared_ptr<const HookSnapshot> snapshot() const { return cell_.current(); }
  void request_reinstall();

  // Liveness, for the watchdog.
  std::uint32_t last_event_tick() const noexcept override {
    return signals_.last_event_tick.load(std::memory_order_acquire);
  }
  void clear_echo() noexcept override {
    signals_.echo_seen.store(false, std::memory_order_release);
  }
  bool echo_seen() const noexcept { return signals_.echo_seen.load(std::memory_order_acquire); }
  // Polls the echo flag: the hook sets it without a lock or a system call.
  bool wait_echo(std::chrono::milliseconds timeout) noexcept override;
  // Moves the last-event tick to now: after every echo, and on resume.
  void note_probe_sent() noexcept override;
  std::uint32_t tick_now() const noexcept { return backend_->tick_now(); }
  // Installations so far, and snapshots whose grabs are in force: points a
  // caller can wait for after request_reinstall or set_snapshot.
  std::uint64_t installs() const noexcept {
    return signals_.installs.load(std::memory_order_acquire);
  }
  std::uint64_t plans_applied() const noexcept {
    return signals_.plans_applied.load(std::memory_order_acquire);
  }

  // Tests only: the hook keeps running but goes deaf, as when the system
  // removed it silently. A reinstall brings it back.
  void silence_for_test() { backend_->silence_for_test(); }

 private:
  void body();
  bool on_edge(const platform::HookEdge& edge) noexcept override;
  platform::HookPlan plan() override;
  void plan_applied() override;
  void grab_refused(const platform::HookPlan::Combo& combo) override;
  void finish(std::optional<std::string> failure);

  std::unique_ptr<platform::InputHookBackend> backend_;
  Consumer on_event_;
  std::function<void()> on_died_;
  std::function<void()> send_disguise_;
  HookSnapshotCell cell_;
  platform::HookSignals signals_;
  std::atomic<std::uint64_t> generation_{0};
  std::uint64_t planned_ = 0;  // hook thread only
  std::atomic<std::uint64_t> applied_{0};
  // Created on the hook thread before installation; touched only there.
  std::optional<EdgeLogic> logic_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool ended_ = false;
  std::optional<std::string> install_failed_;
  std::thread thread_;
};

}  // namespace sorrelvox
