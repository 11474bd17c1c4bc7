// One dispatch and its consequences: the stale guard, enrichment with the
// press-time target, per-effect failure isolation, the hook snapshot, the
// publication of the state and the hook adapter.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/driver/driver_fakes.h"
#include "core/machine/machine_printers.h"
#include "support/log/capture.h"

namespace sorrelvox::machine_test {
namespace {

// Dictation 5 is active and each row sends a result for another number. The result must be logged
// and dropped before it touches the gate, the state, the published list or the snapshots.
TEST(DriverLane, StaleResultsStopBeforeTheGateAndTheMachine) {
  struct Case {
    const char* name;
    Event event;
    const char* logged;
  };
  // Number 9 is higher than any dictation started so far, which shows that a result must match the
  // active number and not merely be recent enough.
  const Case cases[] = {
      {"older transcription", ev::TranscribeOk{4}, "dropping stale TranscribeOk for seq 4"},
      {"newer transcription", ev::TranscribeOk{9}, "dropping stale TranscribeOk for seq 9"},
      {"network error", ev::NetworkError{4}, "dropping stale NetworkError for seq 4"},
      {"empty clip", ev::ClipEmpty{4}, "dropping stale ClipEmpty for seq 4"},
      {"insert report", ev::InsertOk{4}, "dropping stale InsertOk for seq 4"},
      {"insert failure", ev::InsertFailed{4}, "dropping stale InsertFailed for seq 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    for (int i = 0; i < 4; ++i) {  // seq 1..4 are cancelled before their first frame
      rig.dispatch(ev::PressPTT{});
      rig.dispatch(ev::ReleasePTT{});
      rig.dispatch(ev::DoubleEsc{});
    }
    rig.record_once();
    // The rows rely on this number. If a cancelled press did not use one up, seq 4 or 9 would not
    // be the mismatch that is meant.
    ASSERT_EQ(rig.state().active->seq, 5);
    // A copy, since rig.state() only refers to the current state.
    const State before = rig.state();
    const auto published = rig.published.size();
    const auto pushed = rig.snapshots.size();

    log::ScopedCapture logs(log::Level::INFO);
    // Dispatched directly rather than posted, so the guard is tested without the queue.
    rig.dispatch(c.event);
    EXPECT_EQ(rig.state(), before);
    EXPECT_EQ(rig.gate->succeeded + rig.gate->lost, 0);
    EXPECT_EQ(rig.published.size(), published) << "no machine step, no publish";
    EXPECT_EQ(rig.snapshots.size(), pushed);
    EXPECT_TRUE(contains(logs.messages(), c.logged)) << ::testing::PrintToString(logs.messages());
  }
}

TEST(DriverLane, ResultsOfTheActiveDictationReachTheGate) {
  DriverRig rig;
  rig.record_once();
  // Ends the first dictation, so the next record_once() is number 2 and its result is not stale.
  rig.dispatch(ev::NetworkError{1, ErrorCode::RATE_LIMITED});
  EXPECT_EQ(rig.gate->lost, 1);
  rig.record_once();
  rig.dispatch(ev::TranscribeOk{2});
  EXPECT_EQ(rig.gate->succeeded, 1);
  // Nothing has been drained since the dispatch, so the machine is still waiting for the outcome
  // of the insert.
  EXPECT_EQ(rig.state().phase, Phase::Delivering);
}

TEST(DriverLane, PressesCaptureTheirTargetOnTheDriverThread) {
  DriverRig rig;
  rig.focused = window(42);
  rig.dispatch(ev::PressPTT{});
  // The target is fixed by the press. A later change of focus must not redirect this dictation.
  EXPECT_EQ(rig.state().active->target_hwnd, 42) << "the press was aimed at the focused window";
  EXPECT_EQ(rig.driver->last_target(), window(42));

  // Ignored (Initialized) and refused (queue full) presses still update it.
  rig.focused = window(43);
  // Arrives while the first press is still Initialized. The active dictation keeps 42, but
  // last_target() moves on to window 43.
  rig.dispatch(ev::PressToggle{});
  EXPECT_EQ(rig.state().active->target_hwnd, 42);
  EXPECT_EQ(rig.driver->last_target(), window(43));

  rig.focused = std::nullopt;
  // With nothing focused, the last target is cleared and does not stay at window 43.
  rig.dispatch(ev::PressFallback{});
  EXPECT_EQ(rig.driver->last_target(), std::nullopt);

  // A press that names its window is not captured again.
  rig.focused = window(44);
  // The event brings 77 itself, so window 44 is not looked up and the last target stays empty.
  rig.dispatch(ev::PressPTT{77});
  EXPECT_EQ(rig.driver->last_target(), std::nullopt);
}

// Three dictations are aimed at windows 10, 20 and 30 while the focus ends on 99. Had the driver
// looked up the target at delivery time, 99 would turn up in pasted_into.
TEST(DriverLane, QueuedPressesInDifferentWindowsAreDeliveredIntoTheirOwnWindow) {
  DriverRig rig;
  rig.focused = window(10);
  rig.record_once();
  rig.focused = window(20);
  rig.dispatch(ev::PressPTT{});
  rig.dispatch(ev::ReleasePTT{});
  rig.focused = window(30);
  rig.dispatch(ev::PressPTT{});
  rig.dispatch(ev::ReleasePTT{});
  rig.focused = window(99);  // where the focus is when the deliveries happen
  // The first dictation is active and not queued, so two remain. Both were pressed and released
  // before the first was delivered.
  ASSERT_EQ(rig.state().queue.size(), 2u);

  // One round per dictation. The first delivers into 10 and starts the press for 20, the second
  // delivers into 20 and starts 30, and the third delivers into 30 and finds nothing left to
  // start.
  for (int round = 0; round < 3; ++round) {
    rig.finish_transcriptions();  // delivers; the next queued press starts
    if (rig.state().phase == Phase::Initialized) {
      rig.advance(50);
      rig.dispatch(ev::CaptureStarted{});  // its release is pending: finalises at once
    }
  }
  EXPECT_EQ(rig.inserter->pasted_into, (std::vector<std::int64_t>{10, 20, 30}));
  ASSERT_EQ(rig.store->added.size(), 3u);
  // Index 1 is the second dictation. The row has to carry the details of the window seen at its
  // press, not only the handle used for the paste.
  EXPECT_EQ(rig.store->added[1].target_app, "app20.exe");
  EXPECT_EQ(rig.store->added[2].target_window_cls, "Cls30");
  EXPECT_EQ(rig.state().phase, Phase::Idle);
}

// Breaks one effect of the release step at a time and checks that the others still run: the row is
// written, the state is published and the snapshot is pushed.
TEST(DriverLane, AFailingEffectDoesNotStopTheRestOfTheStep) {
  struct Case {
    const char* name;
    // Applied once the recording is under way, so the press and the first frame work normally and
    // only the release meets the fault.
    std::function<void(DriverRig&)> sabotage;
    const char* logged;
  };
  const Case cases[] = {
      {"capture stop throws", [](DriverRig& r) { r.capture.throw_on_stop = true; },
       "effect StopCapture failed"},
      {"trim throws",
       [](DriverRig& r) {
         r.driver->deps().trim = [](const Samples&) -> TrimOutcome {
           throw std::runtime_error("bad audio");
         };
       },
       "effect PersistAudio failed"},
      {"cue player throws",
       [](DriverRig& r) {
         r.driver->deps().play_cue = [&r](Cue cue) {
           // Fails for STOP alone and records other cues as usual.
           if (cue == Cue::STOP) throw std::runtime_error("no sound device");
           r.cues.push_back(cue);
         };
       },
       "effect PlayCue failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    rig.dispatch(ev::PressPTT{});
    rig.dispatch(ev::CaptureStarted{});
    rig.advance(1000);
    c.sabotage(rig);
    const auto published = rig.published.size();
    const auto pushed = rig.snapshots.size();

    log::ScopedCapture logs(log::Level::INFO);
    rig.dispatch(ev::ReleasePTT{});
    EXPECT_TRUE(contains(logs.messages(), c.logged)) << ::testing::PrintToString(logs.messages());
    EXPECT_EQ(rig.state().phase, Phase::Finalizing);
    EXPECT_EQ(rig.store->added.size(), 1u) << "the row is still written";
    // Read before the drain. An empty pool means that no clip was left to transcribe, and the
    // dictation then ends through an event waiting in the queue.
    const bool transcribing = !rig.pool.empty();
    rig.drain();
    EXPECT_TRUE(transcribing || rig.state().phase == Phase::Idle)
        << "the transcription step ran: a job was submitted, or the empty clip was answered";
    // One snapshot for the release step, plus one for the step that handles the empty clip when no
    // job was submitted. The published states follow the same count.
    EXPECT_EQ(rig.snapshots.size(), pushed + 1 + (transcribing ? 0 : 1));
    EXPECT_EQ(rig.published.size(), published + 1 + (transcribing ? 0 : 1));
    // The old size is the index of the first new entry, so this is the state published by the
    // release itself.
    EXPECT_EQ(rig.published.at(published).phase, Phase::Finalizing);
  }
}

// When the history write fails, the driver answers with another event in the middle of the release
// step. The order of the cues shows that the inner step finishes first.
TEST(DriverLane, ANestedDispatchCompletesBeforeTheOuterStepGoesOn) {
  DriverRig rig;
  rig.dispatch(ev::PressPTT{});
  rig.dispatch(ev::CaptureStarted{});
  rig.advance(1000);
  rig.store->fail_writes = true;
  const auto published = rig.published.size();
  log::ScopedCapture logs(log::Level::INFO);
  rig.dispatch(ev::ReleasePTT{});
  // The failed row write answered with the warn cue inside the same dispatch,
  // published, and only then came the stop cue of the outer step.
  EXPECT_EQ(rig.cues, (std::vector<Cue>{Cue::START, Cue::WARN, Cue::STOP}));
  // One state from the inner step and one from the outer step.
  EXPECT_EQ(rig.published.size(), published + 2);
  EXPECT_TRUE(contains(logs.messages(), "history write failed for seq 1"));
}

TEST(DriverLane, TheHookSnapshotFollowsTheMachineAndTheSettings) {
  DriverRig rig;
  // Looks up the newest snapshot at each call and returns a copy, so the checks below follow the
  // latest push.
  auto last = [&rig] { return *rig.snapshots.back(); };
  // An event that starts no dictation but still pushes a snapshot. Without one, back() would be
  // called on an empty vector.
  rig.dispatch(ev::EscPressed{});
  EXPECT_TRUE(last().suppress);
  EXPECT_FALSE(last().recording);
  EXPECT_EQ(last().table, rig.driver->deps().bindings);

  rig.dispatch(ev::PressPTT{});
  EXPECT_TRUE(last().recording);
  rig.dispatch(ev::MicError{ErrorCode::MIC_DENIED});
  EXPECT_FALSE(last().suppress) << "a failed start gives the button back";
  EXPECT_FALSE(last().recording);
  // Suppression comes back only when the failed state times out, not with the error itself.
  rig.advance(FAILED_TIMEOUT_MS);
  EXPECT_TRUE(last().suppress);

  rig.record_once();
  EXPECT_TRUE(last().recording) << "Finalizing still counts";
  // The number is 2 because the press that ended in the microphone error was number 1.
  rig.dispatch(ev::TranscribeOk{2});
  EXPECT_FALSE(last().recording) << "Delivering does not";

  rig.dispatch(ev::SetDictationEnabled{false});
  EXPECT_FALSE(last().suppress);
  rig.dispatch(ev::SetDictationEnabled{true});
  EXPECT_TRUE(last().suppress);

  // Capture mode and the bindings are set outside the machine, yet each change must push a
  // snapshot of its own.
  rig.driver->set_capture_mode(true);
  EXPECT_TRUE(last().capture);
  auto table = share_table(BindingTable{});
  rig.driver->set_bindings(table);
  EXPECT_EQ(last().table, table);
  EXPECT_EQ(rig.driver->deps().bindings, table);
  // Leaving capture mode must not bring back the earlier table.
  rig.driver->set_capture_mode(false);
  EXPECT_FALSE(last().capture);
  EXPECT_EQ(last().table, table);
}

TEST(DriverLane, SuppressionIsTheLastSetValueAndTheMasterSwitch) {
  DriverRig rig;
  rig.dispatch(ev::Suspend{});
  EXPECT_FALSE(rig.snapshots.back()->suppress);
  // Losing the hook asks for a reinstall but does not touch suppression, which Suspend turned off.
  rig.dispatch(ev::HookDied{});
  EXPECT_FALSE(rig.snapshots.back()->suppress) << "stays off until something turns it on";
  EXPECT_EQ(rig.reinstalls, 1);
  // Switching dictation off and on again is what ends the suppression pause left by Suspend.
  rig.dispatch(ev::SetDictationEnabled{false});
  rig.dispatch(ev::SetDictationEnabled{true});
  EXPECT_TRUE(rig.snapshots.back()->suppress);
}

TEST(DriverLane, EveryStepIsPublishedAndReadableFromOtherThreads) {
  DriverRig rig;
  rig.dispatch(ev::PressPTT{});
  ASSERT_FALSE(rig.published.empty());
  EXPECT_EQ(rig.published.back().phase, Phase::Initialized);
  std::shared_ptr<const State> seen;
  std::thread reader([&] { seen = rig.driver->state(); });
  // Joined before seen is read here, so the two threads never access the variable at the same
  // time.
  reader.join();
  EXPECT_EQ(*seen, rig.published.back());
  // An earlier reference stays what it was: states are replaced, never changed.
  rig.dispatch(ev::CaptureStarted{});
  // The held pointer keeps the old state alive and unchanged while the driver already shows
  // Recording.
  EXPECT_EQ(seen->phase, Phase::Initialized);
  EXPECT_EQ(rig.driver->state()->phase, Phase::Recording);
}

TEST(DriverLane, HookEventsBecomeMachineEventsOrCallbacks) {
  struct Case {
    const char* name;
    EdgeDecision decision;
    // The event that should reach the machine. It stays empty when the decision goes to a callback
    // or is ignored.
    std::optional<Event> posted;
    std::optional<Action> action;
    bool captured;
  };
  // The default code and modifiers matter only as values to carry along. The capture rows pass
  // their own, to show that both reach the callback unchanged.
  auto edge = [](EdgeEvent kind, std::optional<Action> action, KeyCode code = 68, int mods = 3) {
    return EdgeDecision{
        .suppress = true, .event = kind, .code = code, .action = action, .mods = mods};
  };
  // A PRESS is turned into a machine event for PTT, while a press for TOGGLE yields neither an
  // event nor a callback. A one-shot action arrives as ACTION instead and goes to on_action.
  const Case cases[] = {
      {"ptt press", edge(EdgeEvent::PRESS, Action::PTT), Event{ev::PressPTT{}}, {}, false},
      {"ptt release", edge(EdgeEvent::RELEASE, Action::PTT), Event{ev::ReleasePTT{}}, {}, false},
      {"press of another action", edge(EdgeEvent::PRESS, Action::TOGGLE), {}, {}, false},
      {"esc", edge(EdgeEvent::ESC, {}), Event{ev::EscPressed{}}, {}, false},
      {"double esc", edge(EdgeEvent::DOUBLE_ESC, {}), Event{ev::DoubleEsc{}}, {}, false},
      {"one-shot action",
       edge(EdgeEvent::ACTION, Action::PASTE_LAST),
       {},
       Action::PASTE_LAST,
       false},
      {"action without name", edge(EdgeEvent::ACTION, {}), {}, {}, false},
      {"capture", edge(EdgeEvent::CAPTURE, {}, 87, 1), {}, {}, true},
      {"capture cancel", edge(EdgeEvent::CAPTURE_CANCEL, {}, 27, 0), {}, {}, true},
      {"nothing to report", EdgeDecision{.suppress = false}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    std::vector<Action> actions;
    std::vector<std::tuple<EdgeEvent, KeyCode, int>> captures;
    rig.driver->deps().on_action = [&actions](Action a) { actions.push_back(a); };
    rig.driver->deps().on_capture = [&captures](EdgeEvent k, KeyCode code, int mods) {
      captures.emplace_back(k, code, mods);
    };
    const auto adapter = rig.driver->hook_adapter();
    adapter(c.decision);

    // Whatever was posted waits in the FIFO until the driver thread runs it.
    const State before = rig.state();
    rig.drain();
    if (c.posted) {
      // A second rig receives the expected event directly. Equal end states show that the adapter
      // posted the right event, without spelling the state out.
      DriverRig expected;
      // The press looks up the focused window, so both rigs need the same one for their states to
      // match.
      expected.focused = rig.focused;
      expected.dispatch(*c.posted);
      EXPECT_EQ(rig.state(), expected.state());
    } else {
      // The published list is checked as well as the state, because an event that changes nothing
      // would still be published.
      EXPECT_EQ(rig.state(), before);
      EXPECT_TRUE(rig.published.empty()) << "nothing was posted";
    }
    // Checked for every row, so a decision that posts an event must not also call on_action.
    EXPECT_EQ(actions, c.action ? std::vector<Action>{*c.action} : std::vector<Action>{});
    if (c.captured) {
      ASSERT_EQ(captures.size(), 1u);
      EXPECT_EQ(captures[0], std::make_tuple(*c.decision.event, c.decision.code, c.decision.mods));
    } else {
      EXPECT_TRUE(captures.empty());
    }
  }
}

// The job is still in the pool when the dictation is cancelled. Running it afterwards stands for a
// worker that comes back too late.
TEST(DriverLane, AWorkerThatReturnsAfterACancelReportsNothing) {
  DriverRig rig;
  rig.record_once();
  ASSERT_EQ(rig.pool.size(), 1u);
  rig.dispatch(ev::DoubleEsc{});
  ASSERT_EQ(rig.store->moved.size(), 1u);
  EXPECT_EQ(rig.store->moved[0].status, DeliveryStatus::CANCELLED);
  log::ScopedCapture logs(log::Level::INFO);
  rig.finish_transcriptions();
  // A posted result would have been dropped with a "dropping stale" line, so an empty log shows
  // that the job itself kept quiet.
  EXPECT_TRUE(logs.messages().empty()) << "not even a stale result was posted";
  EXPECT_EQ(rig.clipboard->writes, 0);
  EXPECT_EQ(rig.state().phase, Phase::Idle);
}

TEST(DriverLane, ServiceJobsRunBetweenEventsAndTheirFailuresAreContained) {
  DriverRig rig;
  std::vector<Phase> seen_by_jobs;
  log::ScopedCapture logs(log::Level::INFO);
  rig.driver->post(ev::PressPTT{});
  // Reads the state when it runs, not when it is posted. It sees Initialized because it waits
  // behind the press and ahead of CaptureStarted.
  rig.driver->post_job([&] { seen_by_jobs.push_back(rig.driver->state()->phase); });
  // Placed in the middle on purpose: the event and the job behind it must still run.
  rig.driver->post_job([] { throw std::runtime_error("verb failed"); });
  rig.driver->post(ev::CaptureStarted{});
  rig.driver->post_job([&] { seen_by_jobs.push_back(rig.driver->state()->phase); });
  const auto published_before = rig.published.size();
  rig.drain();
  EXPECT_EQ(seen_by_jobs, (std::vector<Phase>{Phase::Initialized, Phase::Recording}));
  // Five entries were queued, but only the two events publish a state.
  EXPECT_EQ(rig.published.size(), published_before + 2) << "jobs make no machine step";
  EXPECT_TRUE(contains(logs.messages(), "service job failed"));
}

}  // namespace
}  // namespace sorrelvox::machine_test
