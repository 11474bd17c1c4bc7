// Whole dictations fed through the machine one event at a time.

#include <gtest/gtest.h>

#include <vector>

#include "core/machine/step.h"
#include "machine_fixtures.h"
#include "machine_printers.h"

namespace sorrelvox::machine_test {
namespace {

using DS = DeliveryStatus;
using Effects = std::vector<Effect>;

// Carries state and clock from one event to the next. It does not filter stale results as the
// driver does, so a scenario must feed only results that belong to the active dictation.
struct MachineRun {
  State state = initial_state();
  std::int64_t now = 10'000;

  Effects feed(const Event& event, std::int64_t after_ms = 0) {
    // The clock moves before the step, so after_ms is the gap since the previous event.
    now += after_ms;
    StepResult result = step(state, event, now);
    state = result.state;
    return result.effects;
  }
  // Press, first frame and release of a held push-to-talk dictation.
  void record(Hwnd hwnd, std::int64_t hold_ms = 1000) {
    // With the default hold of 1000 ms the clip is well over the 250 ms floor, so the run ends in
    // Finalizing with the transcription requested.
    feed(ev::PressPTT{hwnd});
    feed(ev::CaptureStarted{}, 120);
    feed(ev::ReleasePTT{}, hold_ms);
  }
};

TEST(Scenario, OneWholeDictation) {
  MachineRun run;
  EXPECT_EQ(run.feed(ev::PressPTT{HWND}), (Effects{fx::StartCapture{1}}));
  EXPECT_EQ(run.state.phase, Phase::Initialized);
  EXPECT_EQ(run.feed(ev::CaptureStarted{}, 180), (Effects{fx::PlayCue{Cue::START}}));
  // The clip is timed from its first frame, 180 ms after the press, and not from the press itself.
  EXPECT_EQ(run.state.active->started_at, run.now);
  EXPECT_EQ(run.feed(ev::ReleasePTT{}, 2000), finalize_effects(1));
  EXPECT_EQ(run.state.phase, Phase::Finalizing);
  EXPECT_EQ(run.feed(ev::TranscribeOk{1}, 900), (Effects{fx::WriteClipboard{1}, fx::Insert{1}}));
  EXPECT_EQ(run.state.phase, Phase::Delivering);
  EXPECT_EQ(run.feed(ev::InsertOk{1}, 50), (Effects{fx::WriteHistory{1, DS::INSERTED}}));
  // Apart from the consumed number, nothing of the dictation remains.
  EXPECT_EQ(run.state, (State{.next_seq = 2}));
}

TEST(Scenario, ReleaseBeforeTheFirstFrameIsAppliedWhenTheFrameArrives) {
  MachineRun run;
  run.feed(ev::PressPTT{HWND});
  // There is no audio to stop yet, so the release produces no effects and is only remembered.
  EXPECT_EQ(run.feed(ev::ReleasePTT{}, 30), Effects{});
  EXPECT_TRUE(run.state.pending_release);
  // The headset took 300 ms to wake; the hold is never judged too short.
  EXPECT_EQ(run.feed(ev::CaptureStarted{}, 300),
            Effects{fx::PlayCue{Cue::START}} + finalize_effects(1));
  EXPECT_EQ(run.state.phase, Phase::Finalizing);
  EXPECT_FALSE(run.state.pending_release);
}

TEST(Scenario, QueuedPressesWaitInPressOrderAndTheFourthIsRefused) {
  MachineRun run;
  run.record(HWND);
  ASSERT_EQ(run.state.phase, Phase::Finalizing);
  // The presses get seqs 2, 3 and 4, and each is released while it waits, which marks its queue
  // entry.
  for (std::int64_t window : {61, 71, 81}) {
    EXPECT_EQ(run.feed(ev::PressPTT{window}, 40), Effects{});
    run.feed(ev::ReleasePTT{}, 40);
  }
  EXPECT_EQ(run.state.queue.size(), 3u);
  EXPECT_EQ(run.feed(ev::PressPTT{91}, 40), (Effects{fx::PlayCue{Cue::REJECT}}));
  EXPECT_EQ(run.state.next_seq, 5) << "a refused press consumes no number";

  // Dictation 1 is delivered out of order of the transcriptions' return, but
  // every queued press starts only when the one before it ends.
  EXPECT_EQ(run.feed(ev::TranscribeOk{1}), (Effects{fx::WriteClipboard{1}, fx::Insert{1}}));
  std::vector<Hwnd> targets;
  // Each pass ends one dictation and carries the next as far as Delivering, so that the following
  // InsertOk finds it active. The new capture stops on its first frame because its release is
  // already known.
  for (Seq seq : {1, 2, 3}) {
    const Effects ended = run.feed(ev::InsertOk{seq});
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended.back(), Effect{fx::StartCapture{seq + 1}}) << "the next press starts last";
    ASSERT_TRUE(run.state.pending_release) << "its button came up while it waited";
    targets.push_back(run.state.active->target_hwnd);
    EXPECT_EQ(run.feed(ev::CaptureStarted{}, 100),
              Effects{fx::PlayCue{Cue::START}} + finalize_effects(seq + 1));
    EXPECT_EQ(run.feed(ev::TranscribeOk{seq + 1}),
              (Effects{fx::WriteClipboard{seq + 1}, fx::Insert{seq + 1}}));
  }
  // Each dictation keeps the window that was given with its press, not one read when its capture
  // starts.
  EXPECT_EQ(targets, (std::vector<Hwnd>{61, 71, 81}));
  EXPECT_EQ(run.feed(ev::InsertOk{4}), (Effects{fx::WriteHistory{4, DS::INSERTED}}));
  EXPECT_EQ(run.state.phase, Phase::Idle);
}

TEST(Scenario, FailuresFreeTheSlotLikeSuccesses) {
  MachineRun run;
  run.record(HWND);
  // These become seqs 2 and 3, both still held. The single release goes to 3, so 2 starts as a
  // live hold and needs its own release later, while 3 starts with its release pending.
  run.feed(ev::PressPTT{61});
  run.feed(ev::PressPTT{71});
  run.feed(ev::ReleasePTT{});  // the second press comes up first: it is the latest held
  ASSERT_EQ(run.state.queue.size(), 2u);

  EXPECT_EQ(run.feed(ev::NetworkError{1}), (Effects{fx::WriteHistory{1, DS::PENDING_RETRY},
                                                    fx::EnqueueRetry{1}, fx::StartCapture{2}}));
  run.feed(ev::CaptureStarted{}, 100);
  EXPECT_EQ(run.feed(ev::ReleasePTT{}, 800), finalize_effects(2));
  EXPECT_EQ(run.feed(ev::ClipEmpty{2}),
            (Effects{fx::WriteHistory{2, DS::EMPTY}, fx::StartCapture{3}}));
  EXPECT_TRUE(run.state.pending_release);
  // The pending release makes this frame start and stop the recording at once, so the
  // transcription result may follow directly.
  run.feed(ev::CaptureStarted{}, 100);
  run.feed(ev::TranscribeOk{3});
  EXPECT_EQ(run.feed(ev::InsertFailed{3, ErrorCode::SECURE_FIELD}),
            (Effects{fx::WriteHistory{3, DS::LEFT_ON_CLIPBOARD}, fx::PlayCue{Cue::CLIPBOARD},
                     fx::Notify{ErrorCode::SECURE_FIELD}}));
  EXPECT_EQ(run.state, (State{.next_seq = 4}));
}

TEST(Scenario, MicrophoneFailureTellsOnceAndTheNextPressRecovers) {
  MachineRun run;
  run.feed(ev::PressPTT{HWND});
  // The microphone fails before any frame, so the capture is cancelled and no history row is
  // written.
  EXPECT_EQ(run.feed(ev::MicError{ErrorCode::MIC_DENIED}),
            (Effects{fx::CancelCapture{1}, fx::Notify{ErrorCode::MIC_DENIED},
                     fx::SetSuppression{false}}));
  EXPECT_EQ(run.state, (State{.phase = Phase::Failed, .next_seq = 2}));
  // A late first frame of the failed stream changes nothing.
  EXPECT_EQ(run.feed(ev::CaptureStarted{}), Effects{});
  // Leaving Failed has to switch suppression back on, because the failure switched it off, and
  // that comes before the new capture.
  EXPECT_EQ(run.feed(ev::PressPTT{HWND}, 500),
            (Effects{fx::SetSuppression{true}, fx::StartCapture{2}}));
}

TEST(Scenario, DoubleEscCancelsAndItsLateResultIsStale) {
  MachineRun run;
  run.record(HWND);
  run.feed(ev::PressPTT{61});
  // The capture was already stopped, so only the row changes. While recording, as below, the open
  // capture has to be cancelled first.
  EXPECT_EQ(run.feed(ev::DoubleEsc{}), (Effects{fx::WriteHistory{1, DS::CANCELLED}}));
  // The dropped press had already taken number 2, and numbers are not reused, so the next
  // dictation is 3.
  EXPECT_EQ(run.state, (State{.next_seq = 3})) << "the waiting press is dropped too";
  EXPECT_TRUE(is_stale(run.state, ev::TranscribeOk{1}));

  run.feed(ev::PressPTT{HWND});
  run.feed(ev::CaptureStarted{}, 100);
  EXPECT_EQ(run.feed(ev::DoubleEsc{}, 600),
            (Effects{fx::CancelCapture{3}, fx::WriteHistory{3, DS::CANCELLED}}));
  EXPECT_EQ(run.state.phase, Phase::Idle);
}

TEST(Scenario, ToggleDictationEndsOnlyWithTheSecondTogglePress) {
  MachineRun run;
  run.feed(ev::PressToggle{HWND});
  // Letting go of the toggle key must not leave a pending release, or the first frame would end
  // the dictation.
  run.feed(ev::ReleaseToggle{});
  run.feed(ev::CaptureStarted{}, 100);
  EXPECT_EQ(run.feed(ev::ReleasePTT{}, 500), Effects{});
  // A push-to-talk press during a toggle dictation is neither queued nor given a number, as the
  // final next_seq of 2 confirms.
  EXPECT_EQ(run.feed(ev::PressPTT{HWND}), Effects{});
  EXPECT_EQ(run.state.phase, Phase::Recording);
  EXPECT_EQ(run.feed(ev::PressToggle{HWND}, 3000), finalize_effects(1));
  EXPECT_EQ(run.state.next_seq, 2) << "the finishing toggle press consumes no number";
}

TEST(Scenario, SwitchingOffDuringARecordingWithholdsThePaste) {
  MachineRun run;
  run.feed(ev::PressPTT{HWND});
  run.feed(ev::CaptureStarted{}, 100);
  // The audio already spoken is kept and transcribed like a normal stop; suppression goes off
  // after those effects.
  EXPECT_EQ(run.feed(ev::SetDictationEnabled{false}, 1000),
            finalize_effects(1) + Effects{fx::SetSuppression{false}});
  // The text reaches the clipboard but there is no Insert, so the dictation ends here without
  // waiting for an insert result.
  EXPECT_EQ(run.feed(ev::TranscribeOk{1}),
            (Effects{fx::WriteClipboard{1}, fx::WriteHistory{1, DS::WITHHELD},
                     fx::PlayCue{Cue::CLIPBOARD}}));
  EXPECT_EQ(run.state, (State{.enabled = false, .next_seq = 2}));
}

TEST(Scenario, MaximumHoldWithholdsThePaste) {
  MachineRun run;
  run.feed(ev::PressPTT{HWND});
  run.feed(ev::CaptureStarted{}, 100);
  // The limit arrives as an event 300000 ms, or five minutes, after the first frame. The stop
  // looks normal; the difference shows only at delivery.
  EXPECT_EQ(run.feed(ev::MaxHoldReached{}, 300'000), finalize_effects(1));
  EXPECT_EQ(run.feed(ev::ReleasePTT{}, 5000), Effects{}) << "the late release means nothing";
  EXPECT_EQ(run.feed(ev::TranscribeOk{1}),
            (Effects{fx::WriteClipboard{1}, fx::WriteHistory{1, DS::WITHHELD},
                     fx::PlayCue{Cue::CLIPBOARD}}));
}

TEST(Scenario, AfterExitNothingStartsAndNumbersAreKept) {
  MachineRun run;
  run.record(HWND);
  run.feed(ev::PressPTT{61});
  // The clip was saved when recording stopped, so the unfinished transcription is handed to the
  // retry queue before shutdown.
  EXPECT_EQ(run.feed(ev::Exit{}), (Effects{fx::EnqueueRetry{1}, fx::Shutdown{}}));
  // The waiting press is dropped but keeps its number 2, so next_seq stays at 3.
  EXPECT_EQ(run.state, (State{.enabled = false, .next_seq = 3}));
  EXPECT_EQ(run.feed(ev::PressPTT{HWND}), Effects{});
}

TEST(StaleResults, OnlyResultsOfTheActiveDictationPass) {
  struct Case {
    const char* name;
    State state;
    Event event;
    bool stale;
  };
  // The fixtures have seq 5 active. Both 4 and 6 are stale, so the rule is equality and not age. A
  // history failure passes even though it carries a seq, here with nothing active.
  const Case cases[] = {
      {"result of the active seq", finalizing(), ev::TranscribeOk{5}, false},
      {"older seq", finalizing(), ev::TranscribeOk{4}, true},
      {"newer seq", delivering(), ev::InsertOk{6}, true},
      {"nothing active", idle(), ev::ClipEmpty{5}, true},
      {"network error of another seq", finalizing(), ev::NetworkError{2}, true},
      {"insert failure of the active seq", delivering(), ev::InsertFailed{5}, false},
      {"history failure is never stale", idle(), ev::HistoryWriteFailed{9}, false},
      {"events without seq are never stale", idle(), ev::CaptureStarted{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_stale(c.state, c.event), c.stale) << c.name;
  }
}

TEST(Totality, MalformedStatesAreAnsweredWithSilence) {
  // A phase that needs an active dictation but has none.
  for (Phase phase : {Phase::Initialized, Phase::Recording, Phase::Finalizing, Phase::Delivering}) {
    const State broken{.phase = phase, .next_seq = 3};
    SCOPED_TRACE(describe(broken));
    for (const Event& e : {Event{ev::ReleasePTT{}}, Event{ev::TranscribeOk{3}},
                           Event{ev::DoubleEsc{}}, Event{ev::MaxHoldReached{}},
                           Event{ev::SetDictationEnabled{false}}, Event{ev::HookDied{}}}) {
      // The step must return the broken state unchanged with no effects, and must not read the
      // missing dictation.
      EXPECT_EQ(step(broken, e, NOW), (StepResult{broken, {}}));
    }
    // Exit is the exception: even a malformed state has to let the program shut down.
    EXPECT_EQ(step(broken, ev::Exit{}, NOW).effects, (Effects{fx::Shutdown{}}));
  }
}

}  // namespace
}  // namespace sorrelvox::machine_test
