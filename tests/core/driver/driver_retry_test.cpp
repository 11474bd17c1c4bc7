// The retry track, the start-up re-queue, housekeeping and the release of
// finished dictations, on fakes and a fake clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/driver/driver_fakes.h"
#include "core/machine/machine_printers.h"
#include "support/log/capture.h"

namespace sorrelvox::machine_test {
namespace {

// A dictation whose own attempt fails; it joins the track due 1 s later.
void fail_fresh(DriverRig& rig) {
  // Pushed to the front so that the first attempt takes it. Answers a test has scripted beforehand
  // are left for the retries, the first of them for the retry at 1000 ms.
  rig.provider->script.push_front(failure(ErrorCode::NETWORK_DOWN, RetryKind::ENQUEUE));
  rig.record_once();
  rig.finish_transcriptions();
  ASSERT_EQ(rig.store->statuses_of(101),
            std::vector<DeliveryStatus>{DeliveryStatus::PENDING_RETRY});
  ASSERT_EQ(rig.driver->pending_retries(), 1u);
}

// Advances to one millisecond before `gap`, checks nothing was sent, then to it.
void expect_attempt_after(DriverRig& rig, std::int64_t gap, std::size_t& sent) {
  // Stopping one millisecond short and then taking the last one pins the due time exactly. With a
  // gap of 2000 the clock moves 1999 and then 1, so an attempt that is early or late by a
  // millisecond fails.
  rig.advance(gap - 1);
  rig.finish_transcriptions();
  ASSERT_EQ(rig.provider->requests.size(), sent) << "not before " << gap << " ms";
  rig.advance(1);
  rig.finish_transcriptions();
  // The caller's count goes up with each attempt, which lets calls be chained. Callers start it at
  // 1 because the first, failed attempt has already made a request.
  ASSERT_EQ(rig.provider->requests.size(), ++sent) << "due after " << gap << " ms";
}

TEST(DriverRetry, BackoffMakesFiveAttemptsOnTheLadderThenGivesUpOnce) {
  DriverRig rig;
  // These five answers serve the five retries; with the failure from fail_fresh the provider sees
  // six requests.
  for (int i = 0; i < 5; ++i)
    rig.provider->script.push_back(failure(ErrorCode::PROVIDER_ERROR, RetryKind::BACKOFF));
  fail_fresh(rig);
  std::size_t sent = 1;
  // The wait doubles from 1 s and stops growing at 8 s. The fifth failure, 23 s after the first
  // attempt failed, is the one that gives up.
  for (std::int64_t gap : {1000, 2000, 4000, 8000, 8000})
    expect_attempt_after(rig, gap, sent);
  EXPECT_EQ(rig.store->moved.back(), (FakeStore::StatusWrite{101, DeliveryStatus::TRANSCRIBE_FAILED,
                                                             ErrorCode::PROVIDER_ERROR}));
  // One notice for the whole series: the first four retry failures stay silent and only giving up
  // is reported.
  EXPECT_EQ(rig.notices, std::vector<ErrorCode>{ErrorCode::PROVIDER_ERROR});
  EXPECT_EQ(rig.driver->pending_retries(), 0u);
  EXPECT_EQ(rig.gate->lost, 6) << "the fresh failure and every retry failure";
  // Far longer than the 8 s limit of the ladder, so a retry still scheduled would have run by now.
  rig.advance(120'000);
  rig.finish_transcriptions();
  EXPECT_EQ(rig.provider->requests.size(), sent) << "given up for good";
}

TEST(DriverRetry, AServiceRequestedDelayReplacesTheLadderAndStillCountsAsPending) {
  DriverRig rig;
  // The delay is in seconds and the clock in milliseconds, so 12.5 becomes the gap of 12,500
  // checked below.
  rig.provider->script.push_back(failure(ErrorCode::RATE_LIMITED, RetryKind::AFTER_DELAY, 12.5));
  fail_fresh(rig);
  std::size_t sent = 1;
  // The first retry still comes after 1 s, because the requested delay arrives only with its
  // answer. The next gap would be 2000 on the ladder.
  expect_attempt_after(rig, 1000, sent);
  EXPECT_EQ(rig.driver->pending_retries(), 1u) << "waiting out the service's delay";
  EXPECT_EQ(rig.state().phase, Phase::Idle);
  expect_attempt_after(rig, 12'500, sent);
  // Nothing is left in the script, so this attempt gets the fake's text. A text that arrives by
  // retry is withheld instead of pasted.
  EXPECT_EQ(rig.store->moved.back().status, DeliveryStatus::WITHHELD);
  EXPECT_EQ(rig.driver->pending_retries(), 0u);
}

TEST(DriverRetry, AdviceDecidesBetweenTheLadderAndGivingUp) {
  struct Case {
    const char* name;
    ProviderFailure answer;
    // 2000 is the second rung of the ladder, since the first was used up by the retry that
    // received this answer.
    std::int64_t next_gap;  // 0: given up
    std::vector<ErrorCode> notices;
    int gate_lost;  // by the retry failure alone
  };
  // Only NEVER gives up at once, and it is also the one answer not reported to the gate as a loss.
  // AFTER_DELAY without a value has no wait to follow and falls back to the ladder.
  const Case cases[] = {
      {"never: the key is refused",
       failure(ErrorCode::KEY_INVALID, RetryKind::NEVER),
       0,
       {ErrorCode::KEY_INVALID},
       0},
      {"enqueue: the network is down",
       failure(ErrorCode::NETWORK_DOWN, RetryKind::ENQUEUE),
       2000,
       {},
       1},
      {"a delay without a value",
       failure(ErrorCode::RATE_LIMITED, RetryKind::AFTER_DELAY),
       2000,
       {},
       1},
      {"backoff below the limit",
       failure(ErrorCode::PROVIDER_ERROR, RetryKind::BACKOFF),
       2000,
       {},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    // Scripted before fail_fresh, which puts its own failure in front, so this answer goes to the
    // first retry.
    rig.provider->script.push_back(c.answer);
    fail_fresh(rig);
    // The first attempt's failure has already been counted by the gate, so it is subtracted to
    // leave the retry's share.
    const int lost_before = rig.gate->lost;
    std::size_t sent = 1;
    expect_attempt_after(rig, 1000, sent);
    EXPECT_EQ(rig.gate->lost - lost_before, c.gate_lost);
    EXPECT_EQ(rig.notices, c.notices);
    if (c.next_gap == 0) {
      EXPECT_EQ(rig.store->moved.back(),
                (FakeStore::StatusWrite{101, DeliveryStatus::TRANSCRIBE_FAILED, c.answer.code}));
      EXPECT_EQ(rig.driver->pending_retries(), 0u);
    } else {
      EXPECT_EQ(rig.driver->pending_retries(), 1u);
      expect_attempt_after(rig, c.next_gap, sent);
    }
  }
}

TEST(DriverRetry, WithTheNetworkDownTheTrackWaitsEightSecondsForeverAndNeverNotifies) {
  DriverRig rig;
  // Nine failures go well past the five at which BACKOFF gives up, which shows that ENQUEUE has no
  // such limit.
  for (int i = 0; i < 9; ++i)
    rig.provider->script.push_back(failure(ErrorCode::NETWORK_DOWN, RetryKind::ENQUEUE));
  fail_fresh(rig);
  std::size_t sent = 1;
  for (std::int64_t gap : {1000, 2000, 4000, 8000, 8000, 8000, 8000, 8000, 8000})
    expect_attempt_after(rig, gap, sent);
  EXPECT_TRUE(rig.notices.empty());
  // The single write dates from the first attempt. Later failures leave the row as it is and write
  // nothing.
  EXPECT_EQ(rig.store->statuses_of(101),
            std::vector<DeliveryStatus>{DeliveryStatus::PENDING_RETRY});
  expect_attempt_after(rig, 8000, sent);  // the network is back
  EXPECT_EQ(rig.store->moved.back(),
            (FakeStore::StatusWrite{101, DeliveryStatus::WITHHELD, std::nullopt}));
}

TEST(DriverRetry, AnArrivalIsStoredButNeverPasted) {
  struct Case {
    const char* name;
    std::string text;
    DeliveryStatus status;
  };
  const Case cases[] = {
      {"a text", "late words", DeliveryStatus::WITHHELD},
      {"blanks after the dictionary", "um", DeliveryStatus::EMPTY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    // One entry changes the text and the other blanks it, so the two cases show that the
    // dictionary is applied to late arrivals and that its result decides between WITHHELD and
    // EMPTY.
    rig.dictionary->whole = {{"late words", "Late words."}, {"um", " "}};
    fail_fresh(rig);
    rig.provider->text = c.text;
    // Recording gives cues and notifications of its own, so both are noted here and only what the
    // late arrival adds is judged.
    const auto cues = rig.cues;
    const int notices = rig.history_notices;
    rig.advance(1000);
    rig.finish_transcriptions();
    EXPECT_EQ(rig.store->moved.back(), (FakeStore::StatusWrite{101, c.status, std::nullopt}));
    EXPECT_EQ(rig.store->retried_rows, std::vector<std::int64_t>{101});
    // The stored text is the dictionary's output, "Late words." in the first case, and it is
    // written even when only a blank remains.
    EXPECT_EQ(rig.store->final_texts.back(), rig.dictionary->apply(Transcript(c.text)).value());
    EXPECT_EQ(rig.clipboard->writes, 0);
    EXPECT_TRUE(rig.inserter->pasted_into.empty());
    EXPECT_EQ(rig.cues, cues) << "no cue for a late arrival";
    EXPECT_EQ(rig.history_notices, notices + 1);
    EXPECT_EQ(rig.gate->succeeded, 1);
    EXPECT_TRUE(rig.notices.empty());
  }
}

TEST(DriverRetry, AClipThatIsGoneIsGivenUpWithoutARequestOrANotice) {
  DriverRig rig;
  fail_fresh(rig);
  // The clip disappears between the failed attempt and the retry, so the retry has nothing to
  // send. The count of 1 below is the first attempt's request.
  std::filesystem::remove(*rig.store->added[0].audio_path);
  rig.advance(1000);
  rig.finish_transcriptions();
  EXPECT_EQ(rig.provider->requests.size(), 1u);
  EXPECT_EQ(rig.store->moved.back(), (FakeStore::StatusWrite{101, DeliveryStatus::TRANSCRIBE_FAILED,
                                                             ErrorCode::PROVIDER_ERROR}));
  // Giving up after a refused key or a spent ladder does notify; a missing clip only marks the row
  // as failed.
  EXPECT_TRUE(rig.notices.empty());
  EXPECT_EQ(rig.driver->pending_retries(), 0u);
}

TEST(DriverRetry, AThrowingProviderIsUnclassifiedBackoff) {
  class Throwing final : public ProviderPort {
   public:
    ProviderOutcome transcribe(const ClipRequest&) override { throw std::runtime_error("boom"); }
  };
  DriverRig rig;
  // Has to come before the provider is swapped, because it relies on the scripted fake to fail in
  // the expected way.
  fail_fresh(rig);
  rig.driver->deps().provider = std::make_shared<Throwing>();
  log::ScopedCapture logs(log::Level::INFO);
  rig.advance(1000);
  rig.finish_transcriptions();
  // A retry is logged by its row id, whereas the job of a first attempt is logged by its seq.
  EXPECT_TRUE(contains(logs.messages(), "retry job failed for row 101"));
  EXPECT_EQ(rig.driver->pending_retries(), 1u) << "on the ladder again";
}

TEST(DriverRetry, StartUpRequeuesPendingRowsAtOnceInPressOrderAndPausesCleanup) {
  DriverRig rig;
  std::vector<std::filesystem::path> clips;
  // The ids are deliberately out of order: the requests must follow the order in which the store
  // lists the rows, not the ids.
  for (std::int64_t id : {7, 3, 9}) {
    const auto path = rig.audio_dir.path() / ("row-" + std::to_string(id) + ".flac");
    // The file has to exist, or the row would be given up without a request.
    std::ofstream(path) << "flac";
    rig.store->pending.push_back(
        UnfinishedRow{.id = id, .audio_path = path, .duration_ms = id * 100});
    clips.push_back(path);
  }
  EXPECT_EQ(rig.driver->enqueue_startup_pending(), 3u);
  // One loss is reported for the whole batch, not one for each row.
  EXPECT_EQ(rig.gate->lost, 1);
  EXPECT_EQ(rig.driver->pending_retries(), 3u);
  // Moving the clock by zero runs what is due now, so the requeued rows do not wait out the 1 s
  // first rung.
  rig.advance(0);
  ASSERT_EQ(rig.pool.size(), 3u) << "all three at once, side by side";
  rig.finish_transcriptions();
  ASSERT_EQ(rig.provider->requests.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(rig.provider->requests[i].clip_path, clips[i]);
  // The second request belongs to row 3, whose duration was set to 3 * 100.
  EXPECT_EQ(rig.provider->requests[1].duration_ms, 300);
  EXPECT_EQ(rig.store->retried_rows, (std::vector<std::int64_t>{7, 3, 9}));
  EXPECT_EQ(rig.driver->pending_retries(), 0u);
}

TEST(DriverRetry, StartUpWithNothingPendingLeavesTheGateAlone) {
  DriverRig rig;
  EXPECT_EQ(rig.driver->enqueue_startup_pending(), 0u);
  EXPECT_EQ(rig.gate->lost, 0);
}

TEST(DriverHousekeeping, ReleasesAudioOnlyWhenTheGateOpensAndLogsCounts) {
  struct Case {
    const char* name;
    bool open;
    std::size_t cleaned;
    std::size_t evicted;
    std::vector<std::string> logged;
    std::vector<ErrorCode> notices;
  };
  const Case cases[] = {
      {"gate closed", false, 2, 1, {}, {}},
      {"nothing to release", true, 0, 0, {}, {}},
      {"old audio", true, 2, 0, {"cleanup released 2 audio files"}, {}},
      {"over the cap",
       true,
       0,
       3,
       {"retention cap evicted 3 audio files"},
       {ErrorCode::PROVIDER_ERROR}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    rig.gate->open = c.open;
    // The store is given something to release even when the gate is closed, so that case proves
    // the gate is what holds it back.
    rig.store->released_by_cleanup.assign(c.cleaned, "/a.flac");
    rig.store->released_by_cap.assign(c.evicted, "/b.flac");
    log::ScopedCapture logs(log::Level::INFO);
    rig.advance(HOUSEKEEPING_INTERVAL_MS);
    EXPECT_EQ(rig.store->cleanups, c.open ? 1 : 0);
    EXPECT_EQ(rig.store->evictions, c.open ? 1 : 0);
    // Compared as a whole, so a count of zero must log nothing at all.
    EXPECT_EQ(logs.messages(), c.logged);
    // Releasing old audio is only logged, while evicting audio over the cap also raises a notice.
    EXPECT_EQ(rig.notices, c.notices);
  }
}

TEST(DriverHousekeeping, AFailingCleanupKeepsTheRhythm) {
  DriverRig rig;
  rig.gate->open = true;
  rig.driver->deps().store = nullptr;
  EXPECT_ANY_THROW(rig.advance(HOUSEKEEPING_INTERVAL_MS));
  rig.driver->deps().store = rig.store;
  // The cleanup after one more interval shows that the next run was scheduled although the
  // previous one threw.
  rig.advance(HOUSEKEEPING_INTERVAL_MS);
  EXPECT_EQ(rig.store->cleanups, 1);
}

TEST(DriverMemory, FinishedDictationsAreReleased) {
  DriverRig rig;
  // The endings take turns: the fake's standard text, a failure that goes to the retry track, and
  // a blank transcript.
  const std::optional<ProviderOutcome> endings[] = {
      std::nullopt, failure(ErrorCode::NETWORK_DOWN, RetryKind::ENQUEUE),
      ProviderText{.text = Transcript(" "), .provider_id = "fake"}};
  for (int i = 0; i < 30; ++i) {
    if (const auto& ending = endings[i % 3]) rig.provider->script.push_back(*ending);
    rig.record_once();
    // Every fifth dictation is cancelled while its job is still queued. As 5 and 3 share no
    // factor, the cancellation meets each ending: i = 0, 5 and 10 fall on endings 0, 2 and 1.
    if (i % 5 == 0) rig.dispatch(ev::DoubleEsc{});
    rig.finish_transcriptions();
    ASSERT_EQ(rig.state().phase, Phase::Idle);
    // This holds for failed dictations too: waiting on the retry track does not keep the live
    // record.
    EXPECT_EQ(rig.driver->live_records(), 0u) << "after dictation " << i;
  }
}

}  // namespace
}  // namespace sorrelvox::machine_test
