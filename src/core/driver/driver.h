#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "core/driver/dictation_state.h"
#include "core/driver/driver_constants.h"
#include "core/driver/driver_deps.h"
#include "core/driver/driver_queue.h"
#include "core/driver/job_count.h"
#include "core/driver/scheduler.h"
#include "core/driver/state_cell.h"
#include "core/hooks/edges.h"
#include "core/machine/step.h"
#include "core/machine/target.h"
#include "log/log.h"

namespace sorrelvox {

// Owns the machine's state and performs what the machine decides, on one
// thread, the driver thread. Other threads only hand work to it: machine
// events through post(), service jobs through post_job(), both through one
// FIFO so they are serialised in arrival order. The core is synchronous and
// never sleeps: tests call dispatch() directly, advance a fake clock and fire
// due timers with pump_timers().
//
// Thread rules: post(), post_job(), on_hook_event(), state() and
// outstanding_jobs() may be called from any thread; everything else from the
// driver thread only.
//
// Transcription jobs post back to the driver, so whoever owns the pool must
// stop it (queued jobs dropped, running ones ended, workers joined) before
// the driver goes. A driver destroyed with jobs still outstanding is a fault
// of its owner: a debug build stops there; a release build logs it and
// waits for the jobs, so no worker ever reaches a dead driver.
class Driver {
 public:
  explicit Driver(DriverDeps deps);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  void post(Event event);
  void post_job(std::function<void()> fn);

  // The production loop; returns once a Shutdown effect was performed.
  void run();
  // Dispatches everything already queued, without waiting; failures escape.
  void drain();
  // Fires every timer due at now_ms(); failures escape.
  void pump_timers();
  // One machine step and its consequences.
  void dispatch(const Event& event);
  // An event, or a service job: run, a failure logged, nothing else happens.
  void dispatch_item(const DriverItem& item);

  // The current machine state, readable from any thread; replaced whole
  // after each step, never changed.
  std::shared_ptr<const State> state() const { return published_.load(); }
  // The target captured at the most recent press of this run, or nullopt.
  const std::optional<Target>& last_target() const { return last_target_; }
  void set_capture_mode(bool on);
  // The one door for a rebind: the driver's table and the hook's snapshot
  // never disagree about what is bound.
  void set_bindings(std::shared_ptr<const BindingTable> table);
  // The hook thread's adapter: translates one edge decision and enqueues.
  void on_hook_event(const EdgeDecision& decision);
  std::function<void(const EdgeDecision&)> hook_adapter();

  // Transcription and retry jobs handed to the pool that have neither
  // finished nor been dropped by it.
  std::size_t outstanding_jobs() const { return jobs_->outstanding(); }
  // Rows on the retry track right now, including those waiting out a delay.
  // The machine is Idle while they wait, so whoever asks whether the core is
  // done with the history must ask this too.
  std::size_t pending_retries() const { return retrying_.size(); }
  // Clipboard restores waiting on their timer; while none is, nothing will
  // touch the clipboard again without a new dictation.
  std::size_t pending_restores() const { return pending_restores_; }
  // Puts the rows the previous run never finished back on the track, oldest
  // press first, all due at once; answers how many. Called once at start-up.
  std::size_t enqueue_startup_pending();
  bool shutdown_requested() const { return shutdown_; }
  // Per-dictation records held right now; flat over a long run.
  std::size_t live_records() const { return records_.size() + press_targets_.size(); }
  // Start-up and service jobs change collaborators and settings here.
  DriverDeps& deps() { return deps_; }
  Scheduler& scheduler() { return scheduler_; }

 private:
  struct Enriched {
    Event event;
    // What this press captured; nullopt for every other event.
    std::optional<Target> target;
  };

  void run_job(const ServiceJob& job);
  void run_due_timers_logged(std::int64_t now);
  Enriched enrich(const Event& event);
  void after_step(const Event& event, Phase phase_before, Seq next_seq_before, std::int64_t now,
                  const std::optional<Target>& captured);
  void arm_fuse(Seq seq, std::int64_t now);
  void arm_failed_timer(std::int64_t now);
  void sync_hook_snapshot();
  void forget_finished();
  DictationState* find_record(Seq seq);
  DictationState& record_for(Seq seq);

  void perform(const Effect& effect, const Event& cause);
  void start_capture(Seq seq);
  void stop_capture(Seq seq);
  void cancel_capture(Seq seq);
  void persist_audio(Seq seq);
  void write_history(Seq seq, DeliveryStatus status, const Event& cause);
  void notify_history_changed();
  void transcribe(Seq seq);
  void write_clipboard(Seq seq);
  void insert(Seq seq);
  void enqueue_retry(Seq seq);
  void schedule_retry(std::shared_ptr<RetryItem> item, bool immediate);
  void schedule_retry_at(std::shared_ptr<RetryItem> item, std::int64_t when_ms);
  void run_retry(const std::shared_ptr<RetryItem>& item);
  ClipRequest clip_request(const std::filesystem::path& clip, std::int64_t duration_ms) const;
  void retry_succeeded(const std::shared_ptr<RetryItem>& item, const ProviderText& result);
  void retry_failed(const std::shared_ptr<RetryItem>& item, const ProviderFailure& failure);
  void give_up(const RetryItem& item, ErrorCode code, bool tell_user);
  void schedule_restore(std::shared_ptr<const ClipboardToken> token, std::size_t attempt);
  void schedule_housekeeping();
  void housekeeping();

  void submit_transcription(std::function<void()> job);

  DriverDeps deps_;
  log::Logger& log_;
  std::shared_ptr<JobCount> jobs_ = std::make_shared<JobCount>();
  // The driver thread's own reference, and the one other threads read.
  std::shared_ptr<const State> state_;
  StateCell published_;
  Scheduler scheduler_;
  DriverQueue events_;
  std::map<Seq, DictationState> records_;
  std::set<std::int64_t> retrying_;
  std::optional<Target> last_target_;
  std::map<Seq, std::optional<Target>> press_targets_;
  bool suppression_ = true;
  bool capture_mode_ = false;
  bool shutdown_ = false;
  // Each entry into Failed; a failed-phase timer only acts on its own entry.
  std::uint64_t failed_entries_ = 0;
  int dispatch_depth_ = 0;
  std::size_t pending_restores_ = 0;
};

}  // namespace sorrelvox
