// Making a dictation durable and getting it transcribed: capture, the clip
// file, the history row and the transcription job, on fakes and a fake clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/driver/driver_fakes.h"
#include "core/machine/machine_printers.h"
#include "support/log/capture.h"

namespace sorrelvox::machine_test {
namespace {

// Takes single dictations through a driver built on fakes and checks what each leaves in the
// store, the clip folder, the provider and the log. A recording adds a history row and queues a
// job in rig.pool; nothing transcribes until the test runs that job, so the time between the two
// can be inspected or disturbed. Finishing the transcriptions runs the job and handles the result
// it posts, which moves the row to its next status. The first row of a rig has id 101, and later
// status writes are looked up by that id.
TEST(DriverRecording, ACaptureThatCannotOpenIsAMicErrorWithItsCode) {
  struct Case {
    const char* name;
    std::optional<ErrorCode> refused;  // nullopt: the factory throws
    ErrorCode expected;
  };
  const Case cases[] = {
      {"access denied", ErrorCode::MIC_DENIED, ErrorCode::MIC_DENIED},
      {"device busy", ErrorCode::MIC_BUSY, ErrorCode::MIC_BUSY},
      {"unexpected failure", std::nullopt, ErrorCode::MIC_BUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    if (c.refused) {
      rig.capture.fail_start = c.refused;
    } else {
      // Here the factory itself throws, so there is no error code to pass on, and the driver is
      // expected to report MIC_BUSY in its place.
      rig.driver->deps().capture_factory = [](auto, auto) -> std::unique_ptr<CaptureSessionPort> {
        throw std::runtime_error("no audio library");
      };
    }
    log::ScopedCapture logs(log::Level::INFO);
    rig.dispatch(ev::PressPTT{});
    // The failed open comes back as a posted event, so the phase turns to Failed only once the
    // queue is drained.
    rig.drain();
    EXPECT_EQ(rig.state().phase, Phase::Failed);
    EXPECT_TRUE(
        contains(logs.messages(), "capture failed to open: " + std::string(to_string(c.expected))))
        << ::testing::PrintToString(logs.messages());
    EXPECT_EQ(rig.notices, std::vector<ErrorCode>{c.expected});
    EXPECT_TRUE(rig.store->added.empty());
  }
}

TEST(DriverRecording, TheRowAndTheClipExistBeforeTheRequestIsMade) {
  DriverRig rig;
  // Window 7 is the source of app7.exe and Cls7 in the row below, so it has to be focused before
  // the recording starts.
  rig.focused = window(7);
  rig.record_once();
  ASSERT_EQ(rig.store->added.size(), 1u);
  const NewDictationRow& row = rig.store->added[0];
  EXPECT_EQ(row.seq, 1);
  EXPECT_EQ(row.status, DeliveryStatus::PENDING_TRANSCRIBE);
  EXPECT_EQ(row.created_at, 1'700'000'000'000) << "the press's wall time";
  EXPECT_EQ(row.target_app, "app7.exe");
  EXPECT_EQ(row.target_window_cls, "Cls7");
  ASSERT_TRUE(row.audio_path.has_value());
  EXPECT_EQ(*row.audio_path, rig.audio_dir.path() / "audio" / "clip-1.flac");
  EXPECT_TRUE(std::filesystem::exists(*row.audio_path));
  EXPECT_TRUE(rig.provider->requests.empty()) << "the job has not run yet";
  // The clip and the row are already on record while the job still waits in the pool, so a job
  // that never ran would not lose the dictation.
  ASSERT_EQ(rig.pool.size(), 1u);

  // This change comes too late on purpose: the job is already queued and its request must still
  // say "ru". A job that read the setting when it ran would send "en".
  rig.driver->deps().language = "en";
  rig.finish_transcriptions();
  ASSERT_EQ(rig.provider->requests.size(), 1u);
  const ClipRequest& sent = rig.provider->requests[0];
  EXPECT_EQ(sent.clip_path, *row.audio_path);
  EXPECT_EQ(sent.duration_ms, 1000);
  EXPECT_EQ(sent.language, "ru") << "built on the driver thread when the job was submitted";
  EXPECT_EQ(sent.prompt_terms, std::vector<std::string>{"Sorrelvox"});
}

TEST(DriverRecording, DurationCountsKeptSamplesTruncated) {
  const std::pair<std::size_t, std::int64_t> cases[] = {
      {16000, 1000}, {15999, 999}, {16, 1}, {15, 0}, {160000, 10000}};
  for (const auto& [samples, ms] : cases) {
    SCOPED_TRACE(samples);
    DriverRig rig;
    rig.capture.recorded = Samples(samples, 900);
    rig.record_once();
    ASSERT_EQ(rig.store->added.size(), 1u);
    EXPECT_EQ(rig.store->added[0].duration_ms, ms);
  }
}

TEST(DriverRecording, ClipsWithNothingToSayEndEmptyWithoutARequest) {
  struct Case {
    const char* name;
    Samples recorded;
    bool trims_to_empty;
    bool encode_fails;
    bool file_expected;
    // Taken from the recorded samples even when trimming finds nothing in them: 8000 samples at 16
    // per millisecond give 500.
    std::int64_t duration_ms;
  };
  const Case cases[] = {
      {"no samples at all", {}, false, false, false, 0},
      {"trims to empty: the untrimmed clip is kept", Samples(8000, 3), true, false, true, 500},
      {"the clip cannot be written", Samples(8000, 900), false, true, false, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    rig.capture.recorded = c.recorded;
    // The outcome hands the samples back unchanged with the empty flag set, so the clip that is
    // kept is the untrimmed one.
    if (c.trims_to_empty) rig.trim = [](const Samples& s) { return TrimOutcome{s, true}; };
    rig.fail_encode = c.encode_fails;
    rig.record_once();
    // Running the pool and the queue here makes the check for zero requests meaningful, since a
    // wrongly queued job would reach the provider now.
    rig.finish_transcriptions();
    ASSERT_EQ(rig.store->added.size(), 1u);
    const NewDictationRow& row = rig.store->added[0];
    // This is the status the row was inserted with. EMPTY arrives as a separate write, checked
    // through statuses_of below, so even a clip with nothing in it passes through the pending
    // state.
    EXPECT_EQ(row.status, DeliveryStatus::PENDING_TRANSCRIBE);
    EXPECT_EQ(row.duration_ms, c.duration_ms);
    EXPECT_EQ(row.audio_path.has_value(), c.file_expected);
    if (row.audio_path) {
      EXPECT_TRUE(std::filesystem::exists(*row.audio_path));
    }
    EXPECT_EQ(rig.store->statuses_of(101), std::vector<DeliveryStatus>{DeliveryStatus::EMPTY});
    EXPECT_TRUE(rig.provider->requests.empty());
    EXPECT_EQ(rig.clipboard->writes, 0);
    EXPECT_EQ(rig.state().phase, Phase::Idle);
  }
}

TEST(DriverRecording, TheTranscriptEndsAsTextEmptyOrAPendingRetry) {
  struct Case {
    const char* name;
    // With nullopt nothing is scripted and the fake gives its standard text, "hello world", which
    // is the key the second case maps to blanks.
    std::optional<ProviderOutcome> answer;
    std::map<std::string, std::string> dictionary;
    // Lists only the writes made after the insert, so PENDING_TRANSCRIBE does not appear in it.
    std::vector<DeliveryStatus> statuses;
    int clipboard_writes;
  };
  const Case cases[] = {
      {"a text", std::nullopt, {}, {DeliveryStatus::INSERTED}, 1},
      {"the dictionary leaves only blanks",
       std::nullopt,
       {{"hello world", "  \t "}},
       {DeliveryStatus::EMPTY},
       0},
      {"no key stored",
       failure(ErrorCode::NO_API_KEY, RetryKind::NEVER),
       {},
       {DeliveryStatus::PENDING_RETRY},
       0},
      {"service down",
       failure(ErrorCode::NETWORK_DOWN, RetryKind::ENQUEUE),
       {},
       {DeliveryStatus::PENDING_RETRY},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    if (c.answer) rig.provider->script.push_back(*c.answer);
    rig.dictionary->whole = c.dictionary;
    rig.record_once();
    rig.finish_transcriptions();
    EXPECT_EQ(rig.store->statuses_of(101), c.statuses);
    EXPECT_EQ(rig.clipboard->writes, c.clipboard_writes);
    EXPECT_EQ(rig.store->moved.back().code, std::nullopt) << "the failure's code is not stored";
    EXPECT_EQ(rig.state().phase, Phase::Idle);
  }
}

// NO_API_KEY comes with the advice NEVER, yet the first attempt of a dictation ignores advice and
// goes to the retry track. The same advice ends a dictation once it is already on that track.
TEST(DriverRecording, AFailedFreshAttemptJoinsTheRetryTrackWhateverItsAdvice) {
  DriverRig rig;
  rig.provider->script.push_back(failure(ErrorCode::NO_API_KEY, RetryKind::NEVER));
  rig.record_once();
  rig.finish_transcriptions();
  EXPECT_EQ(rig.store->moved.back().status, DeliveryStatus::PENDING_RETRY);
  EXPECT_EQ(rig.gate->lost, 1);
  EXPECT_EQ(rig.driver->pending_retries(), 1u);
}

TEST(DriverRecording, AProviderThatThrowsIsAProviderErrorAndIsLogged) {
  class Throwing final : public ProviderPort {
   public:
    ProviderOutcome transcribe(const ClipRequest&) override {
      // The text stands for something that must not leak. The driver may log that the job failed,
      // but not what the exception said.
      throw std::runtime_error("secret words");
    }
  };
  DriverRig rig;
  rig.driver->deps().provider = std::make_shared<Throwing>();
  log::ScopedCapture logs(log::Level::INFO);
  rig.record_once();
  rig.finish_transcriptions();
  EXPECT_TRUE(contains(logs.messages(), "transcription job failed for seq 1"));
  for (const auto& m : logs.messages())
    EXPECT_EQ(m.find("secret words"), std::string::npos) << "never the failure's message";
  // The exception counts as a failed attempt like any other, so the dictation is kept for a retry.
  EXPECT_EQ(rig.store->moved.back().status, DeliveryStatus::PENDING_RETRY);
}

// A failed write gives the warning cue while its dictation is still in progress. Once the phase is
// back to Idle the failure stays silent, and in neither case is a history notification sent for a
// write that did not happen.
TEST(DriverRecording, AStoreFailureWarnsOnlyWhileTheDictationIsLive) {
  {
    SCOPED_TRACE("pending_transcribe write in Finalizing");
    DriverRig rig;
    rig.store->fail_writes = true;
    log::ScopedCapture logs(log::Level::INFO);
    rig.record_once();
    EXPECT_TRUE(contains(logs.messages(), "history write failed for seq 1"));
    EXPECT_NE(std::find(rig.cues.begin(), rig.cues.end(), Cue::WARN), rig.cues.end());
    EXPECT_EQ(rig.history_notices, 0) << "no notification without a row";
  }
  {
    SCOPED_TRACE("a later write in Idle");
    DriverRig rig;
    rig.record_once();
    // Runs the job without draining, so its result waits in the queue while the store is made to
    // fail. Using finish_transcriptions would record the transcript before the fault was in place.
    rig.pool.front()();
    rig.pool.clear();
    rig.store->fail_writes = true;
    // The writes that succeeded have already raised this count, so the check below compares
    // against it and not against zero.
    const auto notices = rig.history_notices;
    rig.clipboard->busy = true;  // the delivery ends at once, in Idle
    rig.drain();
    ASSERT_EQ(rig.state().phase, Phase::Idle);
    EXPECT_EQ(std::count(rig.cues.begin(), rig.cues.end(), Cue::WARN), 0);
    EXPECT_EQ(rig.history_notices, notices);
  }
}

TEST(DriverRecording, TheHistoryNotificationFollowsEachWriteAndItsFailureIsHarmless) {
  DriverRig rig;
  int calls = 0;
  // The callback counts first and then throws, so a count of 3 shows that one failed notification
  // stops neither the later ones nor the delivery itself.
  rig.driver->deps().history_changed = [&calls] {
    ++calls;
    throw std::runtime_error("pipe closed");
  };
  log::ScopedCapture logs(log::Level::INFO);
  rig.record_once();
  rig.finish_transcriptions();
  EXPECT_EQ(calls, 3) << "row created, transcript recorded, row delivered";
  EXPECT_TRUE(contains(logs.messages(), "history_changed notification failed"));
  EXPECT_EQ(rig.store->moved.back().status, DeliveryStatus::INSERTED);
}

TEST(DriverRecording, DoubleEscWhileTranscribingCancelsAndTheWorkerPostsNothing) {
  DriverRig rig;
  rig.record_once();
  rig.dispatch(ev::DoubleEsc{});
  EXPECT_EQ(rig.store->moved.back().status, DeliveryStatus::CANCELLED);
  rig.pool.front()();  // the request returns afterwards
  rig.pool.clear();
  // Capture starts after the cancellation and at DEBUG, so a result posted by the late worker
  // would show up as a logged line.
  log::ScopedCapture logs(log::Level::DEBUG);
  rig.drain();
  EXPECT_TRUE(logs.messages().empty()) << ::testing::PrintToString(logs.messages());
  EXPECT_EQ(rig.clipboard->writes, 0);
  // A cancelled dictation must not come back through the retry track.
  EXPECT_EQ(rig.driver->pending_retries(), 0u);
}

TEST(DriverRecording, DoubleEscWhileRecordingWritesACancelledRowWithoutAudio) {
  DriverRig rig;
  // The events are sent one by one because record_once would carry the dictation past Recording,
  // the phase in which it has to be cancelled.
  rig.dispatch(ev::PressPTT{});
  rig.dispatch(ev::CaptureStarted{});
  rig.advance(2000);
  rig.dispatch(ev::DoubleEsc{});
  EXPECT_EQ(rig.capture.cancelled, 1);
  ASSERT_EQ(rig.store->added.size(), 1u);
  EXPECT_EQ(rig.store->added[0].status, DeliveryStatus::CANCELLED);
  // Two seconds passed on the clock, but the cancelled capture yields no samples, and the duration
  // is not taken from the time held.
  EXPECT_EQ(rig.store->added[0].duration_ms, 0);
  EXPECT_FALSE(rig.store->added[0].audio_path.has_value());
  EXPECT_TRUE(rig.encoded.empty());
  EXPECT_TRUE(rig.pool.empty());
}

}  // namespace
}  // namespace sorrelvox::machine_test
