/*
 * Runs the dictation machine: queued events and due timers reach dispatch(), which computes the
 * next state, publishes it and then performs the effects the step asked for. An effect or timer
 * may call dispatch() again, so code that runs after the effects reads state_ afresh. Timers are
 * not withdrawn when their reason passes; each checks on firing whether it still applies.
 * Per-dictation records are created when a dictation becomes active and released at the end of the
 * outermost dispatch.
 */
#include "core/driver/driver.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace sorrelvox {
namespace {

// The loop wakes at least this often.
constexpr std::int64_t MAX_WAIT_MS = 500;

// A press that names no window yet; only presses carry one.
bool is_unaimed_press(const Event& event) {
  return std::visit(
      [](const auto& e) {
        // The field is looked for at compile time, so an event type without target_hwnd simply
        // takes the other branch.
        if constexpr (requires { e.target_hwnd; }) {
          return !e.target_hwnd.has_value();
        } else {
          return false;
        }
      },
      event);
}

// The same press aimed at `hwnd`; any other event unchanged.
Event aimed_at(const Event& event, std::int64_t hwnd) {
  return std::visit(
      [hwnd](auto e) -> Event {
        if constexpr (requires { e.target_hwnd; }) e.target_hwnd = hwnd;
        return e;
      },
      event);
}

bool holds_dictation(Phase phase) {
  return phase == Phase::Initialized || phase == Phase::Recording || phase == Phase::Finalizing;
}

}  // namespace

// Members are initialised in the order the class declares them, so state_ must stay declared ahead
// of published_, which is built from it.
Driver::Driver(DriverDeps deps)
    : deps_(std::move(deps)),
      log_(log::get_logger("sorrelvox.driver")),
      state_(std::make_shared<const State>(initial_state())),
      published_(state_) {
  schedule_housekeeping();
}

Driver::~Driver() {
  const std::size_t outstanding = jobs_->outstanding();
  if (outstanding == 0) return;
  log_.error("driver destroyed with %d transcription jobs outstanding", outstanding);
  assert(outstanding == 0 && "stop the transcription pool before destroying the driver");
  // Reached with jobs outstanding only where assert is compiled out. It blocks before any member
  // is destroyed, so jobs that are still finishing find the queue alive.
  jobs_->wait_idle();
}

void Driver::submit_transcription(std::function<void()> job) {
  if (!deps_.submit_transcription) throw std::logic_error("no transcription pool");
  // The job is wrapped before it is handed over, so it counts as outstanding while it still waits
  // in the pool. The check above throws first, leaving the count untouched.
  deps_.submit_transcription(jobs_->track(std::move(job)));
}

void Driver::post(Event event) {
  events_.push(DriverItem{std::move(event)});
}

void Driver::post_job(std::function<void()> fn) {
  events_.push(DriverItem{ServiceJob{std::move(fn)}});
}

std::function<void(const EdgeDecision&)> Driver::hook_adapter() {
  // Captures this, so the returned function must not be called once the driver is gone.
  return [this](const EdgeDecision& decision) { on_hook_event(decision); };
}

void Driver::run() {
  while (!shutdown_) {
    const std::int64_t now = deps_.now_ms();
    run_due_timers_logged(now);
    // A timer may itself have led to a shutdown; without this check the loop would wait for
    // another item first.
    if (shutdown_) break;
    std::int64_t wait_ms = MAX_WAIT_MS;
    if (auto deadline = scheduler_.next_deadline()) {
      // A deadline 120 ms ahead waits 120, one 3000 ms ahead waits 500, and an overdue one waits
      // 0, which still lets a queued item through.
      wait_ms = std::clamp<std::int64_t>(*deadline - now, 0, MAX_WAIT_MS);
    }
    std::optional<DriverItem> item = events_.pop_for(std::chrono::milliseconds(wait_ms));
    if (!item) continue;
    try {
      dispatch_item(*item);
    } catch (...) {
      log_.exception("event dispatch failed");
    }
  }
}

void Driver::run_due_timers_logged(std::int64_t now) {
  for (Scheduler::Job& job : scheduler_.due(now)) {
    try {
      job();
    } catch (...) {
      log_.exception("scheduled job failed");
    }
  }
}

void Driver::drain() {
  // Items posted by the dispatched work are taken too, since the loop ends only when the queue is
  // empty.
  while (std::optional<DriverItem> item = events_.try_pop())
    dispatch_item(*item);
}

void Driver::pump_timers() {
  for (Scheduler::Job& job : scheduler_.due(deps_.now_ms()))
    job();
}

void Driver::dispatch_item(const DriverItem& item) {
  if (const auto* job = std::get_if<ServiceJob>(&item)) {
    run_job(*job);
  } else {
    dispatch(std::get<Event>(item));
  }
}

void Driver::run_job(const ServiceJob& job) {
  try {
    if (job.fn) job.fn();
  } catch (...) {
    log_.exception("service job failed");
  }
}

void Driver::dispatch(const Event& event) {
  // Keeps the old state alive after state_ is replaced, because after_step() compares the two.
  const std::shared_ptr<const State> before = state_;
  if (is_stale(*before, event)) {
    log_.info("dropping stale %s for seq %d", event_name(event), event_seq(event).value_or(0));
    return;
  }
  if (std::holds_alternative<ev::TranscribeOk>(event)) {
    if (deps_.gate) deps_.gate->transcribe_succeeded(deps_.now_ms());
  } else if (std::holds_alternative<ev::NetworkError>(event)) {
    if (deps_.gate) deps_.gate->network_lost();
  }
  // The window has to be captured before the step, so that the machine sees the press already
  // aimed.
  const Enriched enriched = enrich(event);
  const std::int64_t now = deps_.now_ms();
  StepResult result = step(*before, enriched.event, now);
  state_ = std::make_shared<const State>(std::move(result.state));
  published_.store(state_);

  // Counts nested calls, and the guard lowers the count even when something below throws;
  // otherwise no later call would look outermost and records would pile up.
  ++dispatch_depth_;
  struct DepthGuard {
    int& depth;
    ~DepthGuard() { --depth; }
  } guard{dispatch_depth_};

  // Comes before the effects so that the active dictation's record, with its target, exists when
  // they are performed.
  after_step(enriched.event, before->phase, before->next_seq, now, enriched.target);
  for (const Effect& effect : result.effects) {
    // Each effect is guarded separately, so one failure does not cancel those after it.
    try {
      perform(effect, enriched.event);
    } catch (...) {
      log_.exception("effect %s failed", effect_name(effect));
    }
  }
  sync_hook_snapshot();
  const std::shared_ptr<const State> after = state_;
  if (deps_.publish_state) deps_.publish_state(*after);
  // A nested call must not erase records, as the effect loop of an outer call may still be using
  // one.
  if (dispatch_depth_ == 1) forget_finished();
}

Driver::Enriched Driver::enrich(const Event& event) {
  if (!is_unaimed_press(event)) return {event, std::nullopt};
  std::optional<Target> target;
  try {
    if (deps_.capture_target) target = deps_.capture_target();
  } catch (...) {
    // The dictation goes on without a target; its paste then fails as focus_lost.
    log_.exception("target capture failed");
  }
  // Overwritten even when the capture failed, so a target from an earlier press is not mistaken
  // for this one's.
  last_target_ = target;
  if (!target) return {event, std::nullopt};
  return {aimed_at(event, target->hwnd), target};
}

void Driver::after_step(const Event& event, Phase phase_before, Seq next_seq_before,
                        std::int64_t now, const std::optional<Target>& captured) {
  const std::shared_ptr<const State> s = state_;
  // If next_seq went from 7 to 8, the press took number 7 and its target is stored under 7. A
  // press that took no number stores nothing.
  if (s->next_seq > next_seq_before) {
    // The press just handled consumed a number: its target goes with it.
    press_targets_[next_seq_before] = captured;
  }
  // Must follow the store above, because record_for() moves the target out of press_targets_. A
  // queued press gets its record here once it becomes active.
  if (s->active) record_for(s->active->seq);
  // A deferred release finalises within the same step, so no fuse is armed for it.
  if (std::holds_alternative<ev::CaptureStarted>(event) && phase_before == Phase::Initialized &&
      s->phase == Phase::Recording) {
    arm_fuse(s->active->seq, now);
  }
  if (s->phase == Phase::Failed && phase_before != Phase::Failed) arm_failed_timer(now);
}

void Driver::arm_fuse(Seq seq, std::int64_t now) {
  scheduler_.at(now + deps_.max_hold_ms, [this, seq] {
    const std::shared_ptr<const State> s = state_;
    // By the time this fires the recording may be over or another may be running; the seq
    // comparison keeps an old fuse from ending a newer dictation.
    if (s->phase == Phase::Recording && s->active && s->active->seq == seq) {
      dispatch(ev::MaxHoldReached{});
    }
  });
}

void Driver::arm_failed_timer(std::int64_t now) {
  // If entry 3 is left and Failed is entered again as entry 4, the timer of entry 3 finds 4 and
  // does nothing, so the new failure keeps its full time.
  const std::uint64_t entry = ++failed_entries_;
  scheduler_.at(now + FAILED_TIMEOUT_MS, [this, entry] {
    if (state_->phase == Phase::Failed && failed_entries_ == entry) {
      dispatch(ev::FailedTimeout{});
    }
  });
}

void Driver::sync_hook_snapshot() {
  if (!deps_.set_hook_snapshot) return;
  const std::shared_ptr<const State> s = state_;
  // A fresh object each time, so a snapshot already handed out is not altered while the hook reads
  // it.
  auto snapshot = std::make_shared<HookSnapshot>();
  snapshot->table = deps_.bindings;
  snapshot->suppress = suppression_ && s->enabled;
  snapshot->recording = holds_dictation(s->phase);
  snapshot->capture = capture_mode_;
  deps_.set_hook_snapshot(std::move(snapshot));
}

void Driver::set_capture_mode(bool on) {
  capture_mode_ = on;
  // Pushed at once, since the next dispatch might be a long way off.
  sync_hook_snapshot();
}

void Driver::set_bindings(std::shared_ptr<const BindingTable> table) {
  deps_.bindings = std::move(table);
  sync_hook_snapshot();
}

void Driver::on_hook_event(const EdgeDecision& decision) {
  if (!decision.event) return;
  const bool ptt = decision.action == Action::PTT;
  switch (*decision.event) {
    case EdgeEvent::PRESS:
      // Presses and releases of other actions are dropped here; those actions arrive as ACTION
      // instead.
      if (ptt) post(ev::PressPTT{});
      return;
    case EdgeEvent::RELEASE:
      if (ptt) post(ev::ReleasePTT{});
      return;
    case EdgeEvent::ESC:
      post(ev::EscPressed{});
      return;
    case EdgeEvent::DOUBLE_ESC:
      post(ev::DoubleEsc{});
      return;
    case EdgeEvent::ACTION:
      // Runs directly on the calling thread, as on_capture does below, and not through the queue.
      if (deps_.on_action && decision.action) deps_.on_action(*decision.action);
      return;
    case EdgeEvent::CAPTURE:
    case EdgeEvent::CAPTURE_CANCEL:
      if (deps_.on_capture) deps_.on_capture(*decision.event, decision.code, decision.mods);
      return;
  }
}

// A record is needed while its dictation is active, plus by a worker still
// in flight (which holds its own share of the transcription slot). Everything
// else is released so a long run does not keep every recording in memory.
void Driver::forget_finished() {
  const std::shared_ptr<const State> s = state_;
  const std::optional<Seq> active = s->active ? std::optional(s->active->seq) : std::nullopt;
  for (auto it = records_.begin(); it != records_.end();) {
    // With no active dictation the optional is empty and equals no key, so every record goes.
    if (it->first == active) {
      ++it;
      continue;
    }
    // The worker has its own share of the slot, so the flag still reaches it after the record is
    // erased.
    if (it->second.transcription) it->second.transcription->abandoned = true;
    it = records_.erase(it);
  }
  // Targets of presses still in the queue stay, because record_for() will need them later.
  std::erase_if(press_targets_, [&s](const auto& entry) {
    return std::none_of(s->queue.begin(), s->queue.end(),
                        [&entry](const QueuedPress& q) { return q.seq == entry.first; });
  });
}

DictationState* Driver::find_record(Seq seq) {
  auto it = records_.find(seq);
  return it == records_.end() ? nullptr : &it->second;
}

DictationState& Driver::record_for(Seq seq) {
  if (DictationState* rec = find_record(seq)) return *rec;
  // A std::map keeps its elements in place, so this reference survives later insertions and ends
  // only when the record is erased.
  DictationState& rec = records_[seq];
  rec.seq = seq;
  rec.pressed_wall_ms = deps_.wall_ms();
  if (auto remembered = press_targets_.find(seq); remembered != press_targets_.end()) {
    rec.target = std::move(remembered->second);
    press_targets_.erase(remembered);
  }
  return rec;
}

}  // namespace sorrelvox
