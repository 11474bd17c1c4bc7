// The state table, one row per (phase, guard, event) that does something,
// then every cell that must do nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine/step.h"
#include "machine_fixtures.h"
#include "machine_printers.h"

namespace sorrelvox::machine_test {
namespace {

using DS = DeliveryStatus;

// One cell of the table: step(before, event, now) must give after and effects. The effects are
// compared as a vector, so their order is part of the expectation, and an extra or missing effect
// fails the row.
struct Row {
  // Doubles as the gtest parameter name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  std::string name;
  State before;
  Event event;
  // Handed to step rather than read from a clock, so a row can sit exactly on a time limit, such
  // as T0 + 249 against T0 + 250.
  std::int64_t now;
  State after;
  // An empty list claims that only the state changes, as when a press is queued.
  std::vector<Effect> effects;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Row. It
// keeps a failure message down to the row's name instead of a dump of the whole row.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// Derives the expected Finalizing state from s, so the queue, next_seq and the other fields of the
// active dictation carry over unchanged. s must have an active dictation, because active is
// dereferenced without a check.
State finalizing_from(const State& s, bool deliver) {
  return with(s, [&](State& x) {
    x.phase = Phase::Finalizing;
    // False marks a dictation whose text must not be inserted: a later TranscribeOk writes the
    // clipboard, records WITHHELD and frees the slot instead of going to Delivering. The hold
    // limit and the master switch expect false; releases, toggle presses, a microphone error, a
    // dead hook and a suspend expect true.
    x.active->deliver = deliver;
    // Finalizing uses up a release that was waiting for the first frame, so the mark must not
    // linger into the next dictation.
    x.pending_release = false;
  });
}

// Builds the rows from a few base states plus helpers that work out the expected state without
// calling step. Dictation 5 is the active one, and queued_behind puts presses 6 (window 61) and 7
// (window 71) behind it, as the rows that spell out the queue show. Expected states are mostly
// derived from the before state, so a row names just the fields that the event may change.
std::vector<Row> acting_rows() {
  const State init_q = queued_behind(initialized());
  const State rec_q = queued_behind(recording());
  const State fin_q = queued_behind(finalizing());
  const State del_q = queued_behind(delivering());
  // Three presses wait here: the two from queued_behind and one more for window 81. The next press
  // gets a REJECT cue and the state stays equal, so a refused press does not use up a sequence
  // number.
  const State full = with(queued_behind(finalizing()), [](State& s) {
    // The number is read before next_seq is raised; in the other order the press would carry a
    // number one too high.
    s.queue = s.queue.pushed(queued(s.next_seq, 81));
    s.next_seq += 1;
  });
  // Exit must clear enabled even from Idle, because a disabled machine ignores presses and so
  // cannot start a capture after Shutdown has been asked for.
  const State after_exit_idle = with(idle(), [](State& s) { s.enabled = false; });
  // Expected state after Exit from a phase that may have something to clear. It edits its own copy
  // of s, and next_seq is deliberately left alone, so a step that reset the counter would fail the
  // Exit rows.
  auto exited = [](State s) {
    s.phase = Phase::Idle;
    s.active.reset();
    // Waiting presses are dropped, not started: Exit from rec_q must give no StartCapture for
    // press 6.
    s.queue = {};
    s.pending_release = false;
    s.enabled = false;
    return s;
  };
  // Expected state when a dictation ends and nothing follows it. Starting from a fresh State lets
  // active, queue and pending_release fall back to their defaults. Used on a state with presses
  // waiting, such as fin_q after DoubleEsc, it therefore also claims that the queue is thrown
  // away.
  auto idle_after = [](const State& s) {
    // next_seq survives so that a number already given out is not given to a later press: when 5
    // ends with nothing queued, the next press is still 6.
    return State{.phase = Phase::Idle, .enabled = s.enabled, .next_seq = s.next_seq};
  };
  // Release slot with two presses waiting: 6 (window 61) becomes active.
  auto next_from_queue = [](const State& s) {
    // queue[1] is press 7, which goes on waiting alone. next_seq does not move, because press 6
    // got its number when it was queued, not when its turn came. The state must hold two waiting
    // presses, so this helper fits only states made with queued_behind. The rows that use it end
    // their effects with StartCapture{6}.
    return State{.phase = Phase::Initialized,
                 .enabled = s.enabled,
                 .queue = PressQueue{s.queue[1]},
                 .active = waiting(6, 61),
                 .next_seq = s.next_seq};
  };

  // NOW is late enough for recording() to count as a full clip; the rows timed from T0 pin the
  // limit, where 249 ms is too short and 250 ms is transcribed. Events that free the slot are
  // tried with and without waiting presses, because the machine must either return to Idle or
  // start press 6. A new guard in step needs a row here, or an entry among the quiet cells below
  // if it does nothing.
  return {
      // Presses.
      {"PressPTT_Idle_Starts",
       idle(),
       ev::PressPTT{HWND},
       NOW,
       initialized(),
       {fx::StartCapture{5}}},
      {"PressFallback_Idle_StartsLikePTT",
       idle(),
       ev::PressFallback{HWND},
       NOW,
       initialized(),
       {fx::StartCapture{5}}},
      {"PressToggle_Idle_StartsToggle",
       idle(),
       ev::PressToggle{HWND},
       NOW,
       as_toggle(initialized()),
       {fx::StartCapture{5}}},
      {"PressPTT_IdleNoTarget_StartsWithNullTarget",
       idle(),
       ev::PressPTT{},
       NOW,
       with(initialized(), [](State& s) { s.active->target_hwnd.reset(); }),
       {fx::StartCapture{5}}},
      {"PressPTT_Failed_RestoresSuppressionAndStarts",
       failed(),
       ev::PressPTT{HWND},
       NOW,
       State{.phase = Phase::Initialized, .active = waiting(6), .next_seq = 7},
       {fx::SetSuppression{true}, fx::StartCapture{6}}},
      {"PressToggle_Failed_StartsToggle",
       failed(),
       ev::PressToggle{HWND},
       NOW,
       State{.phase = Phase::Initialized,
             .active = ActiveDictation{.seq = 6, .target_hwnd = HWND, .toggle = true},
             .next_seq = 7},
       {fx::SetSuppression{true}, fx::StartCapture{6}}},
      {"PressToggle_Recording_Finalizes", recording(), ev::PressToggle{7}, NOW,
       finalizing_from(recording(), true), finalize_effects(5)},
      {"PressToggle_ToggleRecording_Finalizes", as_toggle(recording()), ev::PressToggle{7}, NOW,
       finalizing_from(as_toggle(recording()), true), finalize_effects(5)},
      {"PressToggle_RecordingTooShort_WritesTooShort", recording(), ev::PressToggle{7},
       T0 + MIN_CLIP_MS - 1, idle_after(recording()), too_short_effects(5)},
      {"PressPTT_Finalizing_Queues",
       finalizing(),
       ev::PressPTT{61},
       NOW,
       with(finalizing(),
            [](State& s) {
              // With dictation 5 active the press takes number 6 and next_seq goes to 7. The
              // window is stored with the press, so the text is aimed at the window given when the
              // key went down, not at one looked up when the turn comes.
              s.queue = PressQueue{queued(6, 61)};
              s.next_seq = 7;
            }),
       {}},
      {"PressToggle_Delivering_QueuesToggle",
       delivering(),
       ev::PressToggle{61},
       NOW,
       with(delivering(),
            [](State& s) {
              // The third argument marks a toggle press. The queue has to remember this, since it
              // decides later whether a key release may end the dictation.
              s.queue = PressQueue{queued(6, 61, true)};
              s.next_seq = 7;
            }),
       {}},
      {"PressFallback_DeliveringNoTarget_Queues",
       delivering(),
       ev::PressFallback{},
       NOW,
       with(delivering(),
            [](State& s) {
              // A press without a target window is queued all the same and keeps an empty target,
              // just as one made in Idle starts with a null target.
              s.queue = PressQueue{queued(6, std::nullopt)};
              s.next_seq = 7;
            }),
       {}},
      {"PressPTT_QueueFull_Rejects", full, ev::PressPTT{91}, NOW, full, {fx::PlayCue{Cue::REJECT}}},
      {"PressToggle_QueueFullDelivering_Rejects",
       with(full, [](State& s) { s.phase = Phase::Delivering; }),
       ev::PressToggle{91},
       NOW,
       with(full, [](State& s) { s.phase = Phase::Delivering; }),
       {fx::PlayCue{Cue::REJECT}}},

      // Releases.
      {"ReleasePTT_Initialized_Defers",
       initialized(),
       ev::ReleasePTT{},
       NOW,
       with(initialized(), [](State& s) { s.pending_release = true; }),
       {}},
      {"ReleasePTT_InitializedAlreadyReleased_MarksTheQueuedPress",
       with(initialized(),
            [](State& s) {
              // The active dictation has already had its release, so a further one can only belong
              // to the press queued behind it.
              s.pending_release = true;
              s.queue = PressQueue{queued(s.next_seq, 61)};
              s.next_seq += 1;
            }),
       ev::ReleasePTT{},
       NOW,
       with(initialized(),
            [](State& s) {
              s.pending_release = true;
              // Only the fourth argument, the released mark, differs from the before state.
              // Without it the release would be lost and press 6 would later start as if its key
              // were still held.
              s.queue = PressQueue{queued(s.next_seq, 61, false, true)};
              s.next_seq += 1;
            }),
       {}},
      {"ReleaseFallback_Initialized_Defers",
       initialized(),
       ev::ReleaseFallback{},
       NOW,
       with(initialized(), [](State& s) { s.pending_release = true; }),
       {}},
      {"ReleasePTT_Recording_Finalizes", recording(), ev::ReleasePTT{}, NOW,
       finalizing_from(recording(), true), finalize_effects(5)},
      {"ReleaseFallback_Recording_Finalizes", recording(), ev::ReleaseFallback{}, NOW,
       finalizing_from(recording(), true), finalize_effects(5)},
      {"ReleasePTT_Recording249ms_TooShort", recording(), ev::ReleasePTT{}, T0 + 249,
       idle_after(recording()), too_short_effects(5)},
      {"ReleasePTT_Recording250ms_Transcribes", recording(), ev::ReleasePTT{}, T0 + 250,
       finalizing_from(recording(), true), finalize_effects(5)},
      {"ReleasePTT_RecordingTooShortWithQueue_StartsNext", rec_q, ev::ReleasePTT{}, T0 + 10,
       next_from_queue(rec_q), too_short_effects(5) + std::vector<Effect>{fx::StartCapture{6}}},
      {"ReleasePTT_Finalizing_MarksLatestHeld",
       fin_q,
       ev::ReleasePTT{},
       NOW,
       with(fin_q,
            [](State& s) {
              // The release is booked on press 7, the newest, while press 6 stays as it was.
              // Dictation 5 is untouched, because its capture is already over.
              s.queue = PressQueue{queued(6, 61), queued(7, 71, false, true)};
            }),
       {}},
      {"ReleaseFallback_Delivering_MarksLatestHeld",
       del_q,
       ev::ReleaseFallback{},
       NOW,
       with(del_q,
            [](State& s) {
              // Delivering follows the same rule as Finalizing: the release goes to press 7 and
              // must not disturb the insertion under way.
              s.queue = PressQueue{queued(6, 61), queued(7, 71, false, true)};
            }),
       {}},

      // The first frame.
      {"CaptureStarted_Initialized_Records",
       initialized(),
       ev::CaptureStarted{},
       NOW,
       with(initialized(),
            [](State& s) {
              s.phase = Phase::Recording;
              // The clip is timed from the first frame, not from the key press, so a slow
              // microphone start does not count towards the minimum length.
              s.active->started_at = NOW;
            }),
       {fx::PlayCue{Cue::START}}},
      {"CaptureStarted_PendingRelease_FinalizesNeverTooShort",
       with(initialized(), [](State& s) { s.pending_release = true; }), ev::CaptureStarted{}, NOW,
       with(initialized(),
            [](State& s) {
              // Recording is passed over within one step, with the START cue ahead of the
              // finalizing effects. No time has gone by since started_at, so applying the 250 ms
              // minimum here would turn every release made during start-up into a too-short clip.
              s.phase = Phase::Finalizing;
              s.active->started_at = NOW;
            }),
       std::vector<Effect>{fx::PlayCue{Cue::START}} + finalize_effects(5)},

      // Results.
      {"TranscribeOk_Finalizing_Delivers",
       fin_q,
       ev::TranscribeOk{5},
       NOW,
       with(fin_q, [](State& s) { s.phase = Phase::Delivering; }),
       {fx::WriteClipboard{5}, fx::Insert{5}}},
      {"TranscribeOk_Withheld_LeavesOnClipboard",
       finalizing_from(recording(), false),
       ev::TranscribeOk{5},
       NOW,
       idle_after(recording()),
       {fx::WriteClipboard{5}, fx::WriteHistory{5, DS::WITHHELD}, fx::PlayCue{Cue::CLIPBOARD}}},
      {"TranscribeOk_WithheldWithQueue_StartsNext",
       with(fin_q, [](State& s) { s.active->deliver = false; }),
       ev::TranscribeOk{5},
       NOW,
       next_from_queue(fin_q),
       {fx::WriteClipboard{5}, fx::WriteHistory{5, DS::WITHHELD}, fx::PlayCue{Cue::CLIPBOARD},
        fx::StartCapture{6}}},
      {"NetworkError_Finalizing_GoesToRetryTrack",
       finalizing(),
       ev::NetworkError{5, ErrorCode::RATE_LIMITED},
       NOW,
       idle_after(finalizing()),
       {fx::WriteHistory{5, DS::PENDING_RETRY}, fx::EnqueueRetry{5}}},
      {"NetworkError_FinalizingWithQueue_FreesSlot",
       fin_q,
       ev::NetworkError{5},
       NOW,
       next_from_queue(fin_q),
       {fx::WriteHistory{5, DS::PENDING_RETRY}, fx::EnqueueRetry{5}, fx::StartCapture{6}}},
      {"ClipEmpty_Finalizing_WritesEmpty",
       finalizing(),
       ev::ClipEmpty{5},
       NOW,
       idle_after(finalizing()),
       {fx::WriteHistory{5, DS::EMPTY}}},
      {"ClipEmpty_FinalizingWithQueue_FreesSlot",
       fin_q,
       ev::ClipEmpty{5},
       NOW,
       next_from_queue(fin_q),
       {fx::WriteHistory{5, DS::EMPTY}, fx::StartCapture{6}}},
      {"InsertOk_Delivering_WritesInserted",
       delivering(),
       ev::InsertOk{5},
       NOW,
       idle_after(delivering()),
       {fx::WriteHistory{5, DS::INSERTED}}},
      {"InsertOk_DeliveringWithQueue_StartsNext",
       del_q,
       ev::InsertOk{5},
       NOW,
       next_from_queue(del_q),
       {fx::WriteHistory{5, DS::INSERTED}, fx::StartCapture{6}}},
      {"InsertFailed_Delivering_LeavesOnClipboardAndTells",
       delivering(),
       ev::InsertFailed{5, ErrorCode::FOCUS_LOST},
       NOW,
       idle_after(delivering()),
       {fx::WriteHistory{5, DS::LEFT_ON_CLIPBOARD}, fx::PlayCue{Cue::CLIPBOARD},
        fx::Notify{ErrorCode::FOCUS_LOST}}},
      {"InsertFailed_DeliveringWithQueue_FreesSlot",
       del_q,
       ev::InsertFailed{5},
       NOW,
       next_from_queue(del_q),
       {fx::WriteHistory{5, DS::LEFT_ON_CLIPBOARD}, fx::PlayCue{Cue::CLIPBOARD},
        fx::Notify{ErrorCode::PASTE_FAILED}, fx::StartCapture{6}}},
      {"HistoryWriteFailed_Recording_Warns",
       recording(),
       ev::HistoryWriteFailed{5},
       NOW,
       recording(),
       {fx::PlayCue{Cue::WARN}}},
      {"HistoryWriteFailed_Finalizing_Warns",
       finalizing(),
       ev::HistoryWriteFailed{5},
       NOW,
       finalizing(),
       {fx::PlayCue{Cue::WARN}}},

      // Cancellation.
      {"DoubleEsc_Initialized_CancelsWithoutRow",
       init_q,
       ev::DoubleEsc{},
       NOW,
       idle_after(init_q),
       {fx::CancelCapture{5}}},
      {"DoubleEsc_Recording_CancelsAndWritesCancelled",
       rec_q,
       ev::DoubleEsc{},
       NOW,
       idle_after(rec_q),
       {fx::CancelCapture{5}, fx::WriteHistory{5, DS::CANCELLED}}},
      {"DoubleEsc_Finalizing_WritesCancelledDropsQueue",
       fin_q,
       ev::DoubleEsc{},
       NOW,
       idle_after(fin_q),
       {fx::WriteHistory{5, DS::CANCELLED}}},
      {"DoubleEsc_Failed_LeavesFailed",
       failed(),
       ev::DoubleEsc{},
       NOW,
       idle_after(failed()),
       {fx::SetSuppression{true}}},

      // The fuse and the microphone.
      {"MaxHoldReached_Recording_FinalizesWithheld", recording(), ev::MaxHoldReached{}, NOW,
       finalizing_from(recording(), false), finalize_effects(5)},
      {"MicError_Idle_EntersFailed",
       idle(),
       ev::MicError{ErrorCode::MIC_DENIED},
       NOW,
       State{.phase = Phase::Failed, .next_seq = 5},
       {fx::Notify{ErrorCode::MIC_DENIED}, fx::SetSuppression{false}}},
      {"MicError_Initialized_CancelsAndEntersFailed",
       init_q,
       ev::MicError{},
       NOW,
       State{.phase = Phase::Failed, .next_seq = init_q.next_seq},
       {fx::CancelCapture{5}, fx::Notify{ErrorCode::MIC_BUSY}, fx::SetSuppression{false}}},
      {"MicError_Recording_FinalizesWithoutNotice", recording(),
       ev::MicError{ErrorCode::MIC_DENIED}, NOW, finalizing_from(recording(), true),
       finalize_effects(5)},
      {"FailedTimeout_Failed_ReturnsToIdle",
       failed(),
       ev::FailedTimeout{},
       NOW,
       idle_after(failed()),
       {fx::SetSuppression{true}}},

      // The hook and the system.
      {"HookDied_Initialized_TooShortAndReinstalls", initialized(), ev::HookDied{}, NOW,
       idle_after(initialized()), too_short_effects(5) + std::vector<Effect>{fx::ReinstallHook{}}},
      {"HookDied_Recording_FinalizesAndReinstalls", recording(), ev::HookDied{}, NOW,
       finalizing_from(recording(), true),
       finalize_effects(5) + std::vector<Effect>{fx::ReinstallHook{}}},
      {"Suspend_Initialized_TooShortAndUnsuppresses", initialized(), ev::Suspend{}, NOW,
       idle_after(initialized()),
       too_short_effects(5) + std::vector<Effect>{fx::SetSuppression{false}}},
      {"Suspend_Recording_FinalizesAndUnsuppresses", recording(), ev::Suspend{}, NOW,
       finalizing_from(recording(), true),
       finalize_effects(5) + std::vector<Effect>{fx::SetSuppression{false}}},

      // The master switch.
      {"Enable_Disabled_Enables",
       disabled(idle()),
       ev::SetDictationEnabled{true},
       NOW,
       idle(),
       {fx::SetSuppression{true}}},
      {"Enable_DisabledFinalizing_Enables",
       disabled(finalizing()),
       ev::SetDictationEnabled{true},
       NOW,
       finalizing(),
       {fx::SetSuppression{true}}},
      {"Disable_Initialized_Cancels",
       init_q,
       ev::SetDictationEnabled{false},
       NOW,
       disabled(idle_after(init_q)),
       {fx::CancelCapture{5}, fx::SetSuppression{false}}},
      {"Disable_Recording_FinalizesWithheld", rec_q, ev::SetDictationEnabled{false}, NOW,
       disabled(with(finalizing_from(rec_q, false), [](State& s) { s.queue = {}; })),
       finalize_effects(5) + std::vector<Effect>{fx::SetSuppression{false}}},
      // A too-short stop while switching off must not start a waiting press.
      {"Disable_RecordingTooShortWithQueue_StartsNothing", rec_q, ev::SetDictationEnabled{false},
       T0 + 10, disabled(idle_after(rec_q)),
       too_short_effects(5) + std::vector<Effect>{fx::SetSuppression{false}}},
      {"Disable_Finalizing_KeepsActiveDropsQueue",
       fin_q,
       ev::SetDictationEnabled{false},
       NOW,
       disabled(with(fin_q, [](State& s) { s.queue = {}; })),
       {fx::SetSuppression{false}}},
      {"Disable_Delivering_KeepsActiveDropsQueue",
       del_q,
       ev::SetDictationEnabled{false},
       NOW,
       disabled(with(del_q, [](State& s) { s.queue = {}; })),
       {fx::SetSuppression{false}}},
      {"Disable_Failed_ReturnsToIdle",
       failed(),
       ev::SetDictationEnabled{false},
       NOW,
       disabled(idle_after(failed())),
       {fx::SetSuppression{false}}},
      {"Disable_Idle_Disables",
       idle(),
       ev::SetDictationEnabled{false},
       NOW,
       disabled(idle()),
       {fx::SetSuppression{false}}},
      {"Disable_IdleAlreadyDisabled_StillUnsuppresses",
       disabled(idle()),
       ev::SetDictationEnabled{false},
       NOW,
       disabled(idle()),
       {fx::SetSuppression{false}}},

      // Exit, in every phase.
      {"Exit_Idle_ShutsDown", idle(), ev::Exit{}, NOW, after_exit_idle, {fx::Shutdown{}}},
      {"Exit_Initialized_CancelsCapture",
       init_q,
       ev::Exit{},
       NOW,
       exited(init_q),
       {fx::CancelCapture{5}, fx::Shutdown{}}},
      {"Exit_Recording_SavesWithoutTranscribing",
       rec_q,
       ev::Exit{},
       NOW,
       exited(rec_q),
       {fx::StopCapture{5}, fx::PersistAudio{5}, fx::WriteHistory{5, DS::PENDING_TRANSCRIBE},
        fx::Shutdown{}}},
      {"Exit_Finalizing_EnqueuesRetry",
       fin_q,
       ev::Exit{},
       NOW,
       exited(fin_q),
       {fx::EnqueueRetry{5}, fx::Shutdown{}}},
      {"Exit_Delivering_ShutsDown", del_q, ev::Exit{}, NOW, exited(del_q), {fx::Shutdown{}}},
      {"Exit_Failed_ShutsDown", failed(), ev::Exit{}, NOW, exited(failed()), {fx::Shutdown{}}},
  };
}

// The rows run as the suite Rows/StateTable, separate from the plain TEST(StateTable, ...) cases
// below, which share the name but take no parameter.
class StateTable : public ::testing::TestWithParam<Row> {};

// Runs one row through step twice. The copy taken first shows whether the call altered its
// argument, and the second call, with equal arguments, shows whether the result leans on a clock,
// a counter or other hidden state.
TEST_P(StateTable, GivesTheNextStateAndOrderedEffects) {
  const Row& row = GetParam();
  const State before = row.before;
  const StepResult result = step(row.before, row.event, row.now);
  EXPECT_EQ(result.state, row.after);
  EXPECT_EQ(result.effects, row.effects);
  EXPECT_EQ(row.before, before) << "step changed its argument";
  EXPECT_EQ(step(row.before, row.event, row.now), result) << "step is not deterministic";
}

INSTANTIATE_TEST_SUITE_P(Rows, StateTable, ::testing::ValuesIn(acting_rows()),
                         [](const auto& row_info) { return row_info.param.name; });

// Every (event, phase) cell that is not listed above answers with silence.
struct QuietCell {
  Event event;
  // Phases in which the event must leave the state equal and give no effects. PressToggle, for
  // example, lists only Initialized: it starts from Idle and Failed, stops a Recording, and queues
  // in Finalizing and Delivering.
  std::vector<Phase> quiet_in;
};

// Tries each listed event in its quiet phases both with and without presses waiting, because a
// filled queue must not turn silence into action.
TEST(StateTable, CellsWithoutARowChangeNothing) {
  using P = Phase;
  const std::vector<Phase> every(std::begin(ALL_PHASES), std::end(ALL_PHASES));
  // The result events carry 5, the number of the active dictation in the rows above. Enabling is
  // silent here only because dictation is already on; the Enable rows cover the case where it is
  // off.
  const std::vector<QuietCell> cells = {
      {ev::PressPTT{HWND}, {P::Initialized, P::Recording}},
      {ev::PressFallback{HWND}, {P::Initialized, P::Recording}},
      {ev::PressToggle{HWND}, {P::Initialized}},
      {ev::ReleasePTT{}, {P::Idle, P::Failed}},
      {ev::ReleaseFallback{}, {P::Idle, P::Failed}},
      {ev::ReleaseToggle{}, every},
      {ev::CaptureStarted{}, {P::Idle, P::Recording, P::Finalizing, P::Delivering, P::Failed}},
      {ev::TranscribeOk{5}, {P::Idle, P::Initialized, P::Recording, P::Delivering, P::Failed}},
      {ev::NetworkError{5}, {P::Idle, P::Initialized, P::Recording, P::Delivering, P::Failed}},
      {ev::ClipEmpty{5}, {P::Idle, P::Initialized, P::Recording, P::Delivering, P::Failed}},
      {ev::InsertOk{5}, {P::Idle, P::Initialized, P::Recording, P::Finalizing, P::Failed}},
      {ev::InsertFailed{5}, {P::Idle, P::Initialized, P::Recording, P::Finalizing, P::Failed}},
      {ev::HistoryWriteFailed{5}, {P::Idle, P::Initialized, P::Delivering, P::Failed}},
      {ev::EscPressed{}, every},
      {ev::DoubleEsc{}, {P::Idle, P::Delivering}},
      {ev::MaxHoldReached{}, {P::Idle, P::Initialized, P::Finalizing, P::Delivering, P::Failed}},
      {ev::MicError{}, {P::Finalizing, P::Delivering, P::Failed}},
      {ev::FailedTimeout{}, {P::Idle, P::Initialized, P::Recording, P::Finalizing, P::Delivering}},
      {ev::SetDictationEnabled{true}, every},
  };
  for (const QuietCell& cell : cells) {
    for (const State& s : one_of_each_phase()) {
      for (const State& variant : {s, queued_behind(s)}) {
        // The rows enter Failed with an empty queue, and MicError_Initialized even drops presses 6
        // and 7 on the way, so Failed with presses waiting is not tried.
        if (variant.phase == Phase::Failed && !variant.queue.empty()) continue;
        bool quiet = false;
        for (Phase p : cell.quiet_in)
          quiet = quiet || p == variant.phase;
        // A phase missing from quiet_in is skipped, not checked for an effect. Leaving one out by
        // mistake therefore makes no test fail; the cell just goes untested unless a row covers
        // it.
        if (!quiet) continue;
        SCOPED_TRACE(describe(cell.event) + " in " + describe(variant));
        const StepResult result = step(variant, cell.event, NOW);
        EXPECT_EQ(result.state, variant);
        EXPECT_TRUE(result.effects.empty()) << ::testing::PrintToString(result.effects);
      }
    }
  }
}

// In Initialized and Recording these events also end the capture, and those cells have rows of
// their own. Elsewhere the single hook effect is still due, but s must come back unchanged, so a
// dictation being transcribed or inserted carries on.
TEST(StateTable, HookDiedAndSuspendOutsideARecordingOnlyActOnTheHook) {
  for (const State& s : one_of_each_phase()) {
    if (s.phase == Phase::Initialized || s.phase == Phase::Recording) continue;
    SCOPED_TRACE(describe(s));
    EXPECT_EQ(step(s, ev::HookDied{}, NOW), (StepResult{s, {fx::ReinstallHook{}}}));
    EXPECT_EQ(step(s, ev::Suspend{}, NOW), (StepResult{s, {fx::SetSuppression{false}}}));
  }
}

// Switching off outranks the phase: a toggle press would normally stop a Recording, yet here it
// must do nothing. Comparing the whole state also shows that an ignored press is neither queued
// nor numbered.
TEST(StateTable, PressesWhileDisabledAreIgnoredInEveryPhaseWithoutACue) {
  for (const State& s : one_of_each_phase()) {
    const State off = disabled(s);
    for (const Event& press :
         {Event{ev::PressPTT{HWND}}, Event{ev::PressFallback{}}, Event{ev::PressToggle{HWND}}}) {
      SCOPED_TRACE(describe(press) + " in " + describe(off));
      EXPECT_EQ(step(off, press, NOW), (StepResult{off, {}}));
    }
  }
}

// A toggle dictation ends by another toggle press, so key releases must pass it by. At NOW a
// push-to-talk recording would finalize on the same event. The states with a queue are included
// because a release there would otherwise mark the newest waiting press, as the
// ReleasePTT_Finalizing row shows.
TEST(StateTable, ReleasesNeverEndAToggleDictation) {
  for (const State& s :
       {initialized(), recording(), queued_behind(finalizing()), queued_behind(delivering())}) {
    const State toggle = as_toggle(s);
    for (const Event& release : {Event{ev::ReleasePTT{}}, Event{ev::ReleaseFallback{}}}) {
      SCOPED_TRACE(describe(toggle));
      EXPECT_EQ(step(toggle, release, NOW), (StepResult{toggle, {}}));
    }
  }
}

// Only the toggle key stops a toggle recording. A push-to-talk press is neither taken as a stop
// nor queued, since queueing begins once the capture is over.
TEST(StateTable, PushToTalkPressDuringAToggleRecordingIsIgnored) {
  const State toggle = as_toggle(recording());
  EXPECT_EQ(step(toggle, ev::PressPTT{HWND}, NOW), (StepResult{toggle, {}}));
  EXPECT_EQ(step(toggle, ev::PressFallback{HWND}, NOW), (StepResult{toggle, {}}));
}

}  // namespace
}  // namespace sorrelvox::machine_test
