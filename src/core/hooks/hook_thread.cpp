/*
 * Runs the system input hook on its own thread and answers each edge with swallow or pass,
 * reporting events to the consumer on the way. body gives the edge logic the keys already held,
 * installs the hook and stays in the backend's pump until it ends, while the backend calls back
 * through the sink methods. Other threads pass work in through the snapshot cell, the atomics and
 * the backend's requests; the mutex guards just the ready, ended and failure fields that callers
 * wait on or read.
 */
#include "core/hooks/hook_thread.h"

#include <vector>

#include "core/hooks/hook_plan.h"
#include "log/log.h"

namespace sorrelvox {

HookThread::HookThread(Deps deps)
    : backend_(std::move(deps.backend)),
      on_event_(std::move(deps.on_event)),
      on_died_(std::move(deps.on_died)),
      send_disguise_(std::move(deps.send_disguise)),
      cell_(std::move(deps.first)) {}

HookThread::~HookThread() {
  if (thread_.joinable()) {
    // There is no time limit here, unlike in stop: destruction blocks until body has returned.
    backend_->request_stop();
    thread_.join();
  }
}

void HookThread::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { body(); });
}

void HookThread::body() {
  log::set_thread_name("sorrelvox-hooks");
  // Keys already held belong to whoever pressed them before we looked.
  std::vector<KeyCode> held;
  {
    auto first = cell_.current();
    std::vector<KeyCode> candidates = first->bound_codes();
    candidates.push_back(CODE_ESC);
    for (KeyCode code : candidates) {
      if (backend_->key_down(code)) held.push_back(code);
    }
  }
  // on_edge uses logic_ without checking it, so it must exist before install can let an edge in.
  logic_.emplace(held);
  signals_.last_event_tick.store(backend_->tick_now(), std::memory_order_release);
  if (auto failed = backend_->install(*this, signals_)) {
    finish(std::move(failed));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  changed_.notify_all();
  auto ended = backend_->pump();
  const bool died = ended.has_value();
  finish(std::move(ended));
  // Runs after finish, so a handler finds ended() already true. A failed first install returns
  // earlier and does not get here.
  if (died && on_died_) on_died_();
}

void HookThread::finish(std::optional<std::string> failure) {
  {
    std::lock_guard lock(mutex_);
    if (failure) install_failed_ = std::move(failure);
    // Set on failure too, so wait_ready wakes at once instead of timing out; its true result does
    // not mean the hook is installed.
    ready_ = true;
    ended_ = true;
  }
  changed_.notify_all();
}

bool HookThread::wait_ready(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return ready_; });
}

std::optional<std::string> HookThread::install_failed() const {
  std::lock_guard lock(mutex_);
  return install_failed_;
}

bool HookThread::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool HookThread::stop(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return true;
  backend_->request_stop();
  std::unique_lock lock(mutex_);
  // On a timeout the thread stays joinable, so stop can be called again.
  if (!changed_.wait_for(lock, timeout, [this] { return ended_; })) return false;
  lock.unlock();
  thread_.join();
  return true;
}

std::uint64_t HookThread::set_snapshot(std::shared_ptr<const HookSnapshot> snapshot) {
  cell_.publish(std::move(snapshot));
  // Counted after publishing, so a thread that reads generation n finds snapshot n or a later one
  // in the cell. The first call returns 0 + 1 = 1.
  const std::uint64_t generation = generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
  backend_->wake();
  return generation;
}

void HookThread::request_reinstall() {
  backend_->request_reinstall();
}

bool HookThread::wait_echo(std::chrono::milliseconds timeout) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!echo_seen()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void HookThread::note_probe_sent() noexcept {
  signals_.last_event_tick.store(backend_->tick_now(), std::memory_order_release);
}

bool HookThread::on_edge(const platform::HookEdge& edge) noexcept {
  auto guard = cell_.read();
  const HookSnapshot& snapshot = *guard;
  const KeyCode code = edge.code;
  if (code != CODE_ESC && !snapshot.capture && !snapshot.bound(code) && !logic_->tracks(code)) {
    return false;
  }
  int mods = 0;
  if (edge.pressed && (snapshot.capture || snapshot.bindings().mods_relevant(code))) {
    mods = backend_->read_modifiers();
  }
  const EdgeDecision decision = logic_->on_edge(code, edge.pressed, edge.time_ms, snapshot, mods);
  try {
    if (decision.event && on_event_) on_event_(decision);
    if (decision.disguise && send_disguise_) send_disguise_();
  } catch (...) {
    // Nothing may escape into the hook; the decision still stands.
  }
  return decision.suppress;
}

platform::HookPlan HookThread::plan() {
  // The generation first: the snapshot read next is that one or newer.
  planned_ = generation_.load(std::memory_order_acquire);
  return hook_plan_for(*cell_.current());
}

void HookThread::plan_applied() {
  // Stores the number plan() took, not the current one: a newer snapshot may have been published
  // meanwhile, and its grabs are not in force yet.
  applied_.store(planned_, std::memory_order_release);
}

void HookThread::grab_refused(const platform::HookPlan::Combo& combo) {
  const std::string text =
      combo.code == CODE_ESC ? std::string("esc") : Binding(combo.mods, combo.code).text();
  log::get_logger("sorrelvox.hooks")
      .warning("binding %s cannot be grabbed: another program holds it", text);
}

}  // namespace sorrelvox
