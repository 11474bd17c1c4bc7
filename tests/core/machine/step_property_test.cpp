// The machine's guarantees, checked after every step of many pseudo-random
// event sequences. Results that do not belong to the active dictation are
// dropped first, as the driver does.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/machine/step.h"
#include "machine_printers.h"

namespace sorrelvox {
namespace {

using DS = DeliveryStatus;

// Depends only on the generator and the state, so a seed replays the same run. It may return
// events that make no sense in the current phase, which the machine has to withstand.
Event random_event(std::mt19937_64& rng, const State& s) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Names the active dictation 85 times in 100. Otherwise it draws from 1 to next_seq + 1, so with
  // next_seq 5 it can give 1 to 6, which covers finished numbers and ones not yet handed out.
  auto some_seq = [&]() -> Seq {
    if (s.active && pick(100) < 85) return s.active->seq;
    return 1 + pick(static_cast<int>(s.next_seq) + 1);
  };
  // One press in five has no window; the rest share four handles, 100 to 103, so repeats are
  // common.
  auto some_hwnd = [&]() -> Hwnd {
    if (pick(5) == 0) return std::nullopt;
    return 100 + pick(4);
  };
  // Weighted so that whole dictations happen often and rare events still occur.
  const int roll = pick(100);
  // The limits are cumulative, so an event's weight is the gap to the limit before it: 14 in 100
  // for this press, 3 for the next.
  if (roll < 14) return ev::PressPTT{some_hwnd()};
  if (roll < 17) return ev::PressFallback{some_hwnd()};
  if (roll < 21) return ev::PressToggle{some_hwnd()};
  if (roll < 33) return ev::ReleasePTT{};
  if (roll < 35) return ev::ReleaseFallback{};
  if (roll < 36) return ev::ReleaseToggle{};
  if (roll < 48) return ev::CaptureStarted{};
  if (roll < 56) return ev::TranscribeOk{some_seq()};
  if (roll < 60) return ev::NetworkError{some_seq(), ErrorCode::RATE_LIMITED};
  if (roll < 63) return ev::ClipEmpty{some_seq()};
  if (roll < 71) return ev::InsertOk{some_seq()};
  if (roll < 74) return ev::InsertFailed{some_seq(), ErrorCode::FOCUS_LOST};
  if (roll < 76) return ev::HistoryWriteFailed{some_seq()};
  if (roll < 78) return ev::EscPressed{};
  if (roll < 81) return ev::DoubleEsc{};
  if (roll < 83) return ev::MaxHoldReached{};
  if (roll < 86) return ev::MicError{ErrorCode::MIC_DENIED};
  if (roll < 88) return ev::HookDied{};
  if (roll < 90) return ev::Suspend{};
  if (roll < 94) return ev::SetDictationEnabled{pick(3) != 0};
  if (roll < 97) return ev::FailedTimeout{};
  if (roll < 98) return ev::Exit{};
  // Together with the two-in-three chance above, this makes switching on more likely than
  // switching off, so a run does not stay disabled for long stretches.
  return ev::SetDictationEnabled{true};
}

bool is_press(const Event& e) {
  return std::holds_alternative<ev::PressPTT>(e) || std::holds_alternative<ev::PressFallback>(e) ||
         std::holds_alternative<ev::PressToggle>(e);
}

bool holds_capture(Phase p) {
  return p == Phase::Initialized || p == Phase::Recording;
}

// What the effects so far have done to each seq.
struct SeqRecord {
  // A capture is open while started is greater than closed, and closed counts both stops and
  // cancels.
  int started = 0;
  int closed = 0;
  // Set by StopCapture alone, since a cancelled capture has no clip to transcribe.
  bool stopped = false;
  int transcribes = 0;
  int histories = 0;
  int clipboards = 0;
  int inserts = 0;
  bool undeliverable = false;  // too short, empty, cancelled or on the retry track
};

// Keeps a record of every seq over a whole run, so use a new Checker for each run. Call check_step
// before check_state after every step: the first enters the step's effects in the records, and the
// second compares those records with the new state.
class Checker {
 public:
  void check_state(const State& s) {
    const bool needs_active = s.phase != Phase::Idle && s.phase != Phase::Failed;
    EXPECT_EQ(s.active.has_value(), needs_active);
    if (s.phase == Phase::Failed) {
      EXPECT_TRUE(s.queue.empty());
    }
    if (s.pending_release) {
      EXPECT_EQ(s.phase, Phase::Initialized);
    }
    EXPECT_LE(s.queue.size(), MAX_QUEUE);
    // Zero lies below the first number handed out, 1, so the queue check also works with nothing
    // active.
    Seq last = s.active ? s.active->seq : 0;
    for (const QueuedPress& q : s.queue) {
      EXPECT_GT(q.seq, last) << "queue seqs increase and exceed the active seq";
      last = q.seq;
    }
    EXPECT_LT(last, s.next_seq);
    if (s.active && s.phase != Phase::Initialized) {
      EXPECT_TRUE(s.active->started_at.has_value());
    }
    // Only the active dictation may hold an open capture, and only before it stops.
    std::set<Seq> open;
    for (const auto& [seq, r] : records_) {
      if (r.started > r.closed) open.insert(seq);
    }
    // While capturing, exactly one capture is open and it is the active one. In the other phases a
    // leftover open capture would mean a microphone that nobody closes.
    if (holds_capture(s.phase)) {
      EXPECT_EQ(open, std::set<Seq>{s.active->seq});
    } else {
      EXPECT_TRUE(open.empty());
    }
  }

  void check_step(const State& before, const Event& event, const StepResult& r) {
    const Seq grew = r.state.next_seq - before.next_seq;
    EXPECT_TRUE(grew == 0 || grew == 1);
    int starts = 0;
    const auto& fx = r.effects;
    // Effects are checked in list order, so each one is judged against what the earlier ones have
    // already done.
    for (std::size_t i = 0; i < fx.size(); ++i) {
      std::visit([&](const auto& e) { on_effect(e, fx, i, r.state, starts); }, fx[i]);
    }
    // A press that is refused or ignored consumes no number, so only growth is checked here. The
    // consumed number is the old next_seq, and it must show up in a StartCapture or as the last
    // queue entry.
    if (grew == 1) {
      EXPECT_TRUE(is_press(event));
      const bool started =
          std::find(fx.begin(), fx.end(), Effect{fx::StartCapture{before.next_seq}}) != fx.end();
      const bool queued =
          !r.state.queue.empty() && r.state.queue[r.state.queue.size() - 1].seq == before.next_seq;
      EXPECT_TRUE(started || queued) << "a consumed number starts or queues a dictation";
    }
    EXPECT_LE(starts, 1);
  }

  const std::map<Seq, SeqRecord>& records() const { return records_; }

 private:
  // Creates an empty record on first use, so an effect for a seq that never started meets started
  // == 0 and fails its check.
  SeqRecord& rec(Seq seq) { return records_[seq]; }

  template <typename E>
  void on_effect(const E& e, const std::vector<Effect>& fx, std::size_t i, const State& after,
                 int& starts) {
    using namespace fx;
    if constexpr (std::is_same_v<E, StartCapture>) {
      EXPECT_EQ(rec(e.seq).started, 0) << "seq " << e.seq << " started twice";
      rec(e.seq).started += 1;
      starts += 1;
      EXPECT_TRUE(after.enabled) << "no capture starts while dictation is switched off";
      // The assertion leaves this function on failure, which protects the dereference below it.
      ASSERT_TRUE(after.active.has_value());
      EXPECT_EQ(after.active->seq, e.seq) << "a started capture belongs to the active dictation";
      // Effects without a seq may still follow a start, but work for the previous dictation has to
      // come before it.
      for (std::size_t j = i + 1; j < fx.size(); ++j) {
        EXPECT_FALSE(effect_seq(fx[j]).has_value())
            << "nothing for a dictation follows the start of the next one";
      }
    } else if constexpr (std::is_same_v<E, StopCapture> || std::is_same_v<E, CancelCapture>) {
      SeqRecord& r = rec(e.seq);
      EXPECT_EQ(r.started, 1);
      EXPECT_EQ(r.closed, 0) << "seq " << e.seq << " closed twice";
      r.closed += 1;
      if constexpr (std::is_same_v<E, StopCapture>) {
        r.stopped = true;
        // Guards the two look-ahead reads. A stop is followed directly by the saved clip and then
        // by its history row.
        ASSERT_LT(i + 2, fx.size());
        EXPECT_EQ(fx[i + 1], Effect{PersistAudio{e.seq}});
        const auto* first = std::get_if<WriteHistory>(&fx[i + 2]);
        ASSERT_NE(first, nullptr) << "the row is written together with the clip";
        EXPECT_EQ(first->seq, e.seq);
        EXPECT_EQ(r.histories, 0) << "the stop writes the first row";
      }
    } else if constexpr (std::is_same_v<E, PersistAudio>) {
      // The reverse of the check at the stop: a clip is never persisted without the stop just
      // before it.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(fx[i - 1], Effect{StopCapture{e.seq}});
    } else if constexpr (std::is_same_v<E, Transcribe>) {
      SeqRecord& r = rec(e.seq);
      EXPECT_TRUE(r.stopped && r.histories > 0) << "durable before networked";
      // The increment returns the old count, so the check passes once and fails on a second
      // request for the same seq.
      EXPECT_EQ(r.transcribes++, 0);
    } else if constexpr (std::is_same_v<E, WriteHistory>) {
      SeqRecord& r = rec(e.seq);
      r.histories += 1;
      // These outcomes exclude delivery in both directions: the sum shows that nothing was
      // delivered before, and the flag makes a later clipboard write or insert fail.
      if (e.status == DS::TOO_SHORT || e.status == DS::EMPTY || e.status == DS::CANCELLED ||
          e.status == DS::PENDING_RETRY) {
        r.undeliverable = true;
        EXPECT_EQ(r.clipboards + r.inserts, 0);
      }
    } else if constexpr (std::is_same_v<E, EnqueueRetry>) {
      rec(e.seq).undeliverable = true;
      EXPECT_EQ(rec(e.seq).clipboards + rec(e.seq).inserts, 0);
    } else if constexpr (std::is_same_v<E, WriteClipboard>) {
      SeqRecord& r = rec(e.seq);
      EXPECT_GT(r.histories, 0) << "the row exists before the clipboard is written";
      EXPECT_FALSE(r.undeliverable);
      EXPECT_EQ(r.clipboards++, 0);
    } else if constexpr (std::is_same_v<E, Insert>) {
      SeqRecord& r = rec(e.seq);
      ASSERT_GT(i, 0u);
      EXPECT_EQ(fx[i - 1], Effect{WriteClipboard{e.seq}}) << "insert directly after clipboard";
      EXPECT_FALSE(r.undeliverable);
      EXPECT_EQ(r.inserts++, 0);
      // Seqs that were never inserted leave gaps, which is allowed; only a step backwards or a
      // repeat fails.
      EXPECT_GT(e.seq, last_insert_) << "delivery follows press order";
      last_insert_ = e.seq;
    }
  }

  std::map<Seq, SeqRecord> records_;
  Seq last_insert_ = 0;
};

TEST(MachineProperties, GuaranteesHoldOverRandomEventSequences) {
  int delivered = 0;
  int refused = 0;
  int recording_with_queue = 0;
  // At most 300 times 400, or 120000, steps are tried; stale results are skipped and use up a
  // turn.
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    std::mt19937_64 rng(seed);
    Checker checker;
    State s = initial_state();
    std::int64_t now = 50'000;
    for (int i = 0; i < 400; ++i) {
      const Event event = random_event(rng, s);
      // Mostly quick successions, so that the 250 ms floor is crossed both ways.
      now += static_cast<std::int64_t>(rng() % 2 == 0 ? rng() % 120 : rng() % 700);
      if (is_stale(s, event)) continue;
      const StepResult r = step(s, event, now);
      // Same state, event and time must give an equal result, so the machine may not depend on a
      // clock or on hidden state.
      ASSERT_EQ(step(s, event, now), r) << "step is not deterministic";
      checker.check_step(s, event, r);
      checker.check_state(r.state);
      if (s.phase == Phase::Recording && !s.queue.empty()) ++recording_with_queue;
      for (const Effect& e : r.effects) {
        if (std::holds_alternative<fx::Insert>(e)) ++delivered;
        if (e == Effect{fx::PlayCue{Cue::REJECT}}) ++refused;
      }
      // Stops the whole test at the first broken guarantee, because later steps would build on a
      // bad state. The seed and step number are enough to replay it.
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "seed " << seed << " step " << i << ": " << describe(event) << " in "
                      << describe(s) << " gave " << ::testing::PrintToString(r.effects);
        return;
      }
      s = r.state;
    }
  }
  // The generator must actually reach the interesting paths.
  EXPECT_GT(delivered, 100);
  EXPECT_GT(refused, 0);
  EXPECT_GT(recording_with_queue, 100);
}

}  // namespace
}  // namespace sorrelvox
