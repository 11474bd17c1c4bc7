/*
 * Runs CaptureSession on PortAudio against virtual devices whose sound is known sample by sample.
 * A test declares its devices, calls install(), and only then creates the PortAudioLibrary and the
 * sessions on it. From there it starts a session, waits for samples to arrive, stops it and
 * compares the result with the source. Other cases cover devices that are missing, silent, stalled
 * or unplugged, the sorting of error messages into codes, and the way through trimming and FLAC
 * encoding.
 */
#include "core/audio/capture.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "core/audio/audio_test_files.h"
#include "core/audio/encode.h"
#include "core/audio/trim.h"
#include "support/audio/virtual_audio.h"

namespace sorrelvox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_audio::AfterEnd;
using test_audio::eventually;
using test_audio::Microphone;
using test_audio::VirtualAudio;

// A session's samples against the source it recorded: the session sees the
// source from its first sample, then the device's silence.
::testing::AssertionResult starts_with(const Samples& recorded, const Samples& source,
                                       std::size_t at_least) {
  // The length comes first: without a minimum, an empty recording would match any source.
  if (recorded.size() < at_least) {
    return ::testing::AssertionFailure()
           << "only " << recorded.size() << " samples, wanted " << at_least;
  }
  const std::size_t n = std::min(recorded.size(), source.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (recorded[i] != source[i]) {
      return ::testing::AssertionFailure()
             << "sample " << i << " is " << recorded[i] << ", the source has " << source[i];
    }
  }
  // Whatever was recorded beyond the source's end must be zeros, so a source that repeats or
  // leaves noise behind fails here.
  for (std::size_t i = n; i < recorded.size(); ++i) {
    if (recorded[i] != 0)
      return ::testing::AssertionFailure() << "sample " << i << " after the source is not silent";
  }
  return ::testing::AssertionSuccess();
}

// One speech-like signal for the tests: tones with silence around them.
Samples spoken_clip() {
  // The parts add up to 300 + 250 + 80 + 300 + 400 = 1330 ms, or 21,280 samples at 16 per
  // millisecond.
  return test_audio::joined({test_audio::silence(300), test_audio::tone(220, 250, 0.4),
                             test_audio::silence(80), test_audio::tone(330, 300, 0.3),
                             test_audio::silence(400)});
}

class CaptureTest : public ::testing::Test {
 protected:
  // Adds a microphone playing `source` and makes it the default input.
  fs::path add_mic(const std::string& name, const Samples& source,
                   AfterEnd after_end = AfterEnd::SILENCE, double speed = 1.0) {
    const fs::path file = audio_.write_raw(name + ".raw", source);
    // Only declares the microphone. The test still has to call install(), and the default is set
    // separately with set_default().
    audio_.add_microphone({.name = name, .source = file, .after_end = after_end, .speed = speed});
    return file;
  }

  // A fixture member, so it outlives the library and the sessions, which are locals of the test
  // bodies.
  VirtualAudio audio_;
};

TEST_F(CaptureTest, RecordsTheMicrophoneExactlyAndStartsOnTheFirstBlock) {
  const Samples source = spoken_clip();
  add_mic("vmic", source, AfterEnd::SILENCE, 2.0);
  audio_.set_default("vmic", std::nullopt).install();
  PortAudioLibrary library;

  std::atomic<int> started{0};
  CaptureSession session(library, {.on_started = [&] { ++started; }});
  EXPECT_EQ(session.sample_rate(), SAMPLE_RATE_HZ);
  session.start();
  ASSERT_TRUE(session.wait_started(5s));
  // Waiting for the whole source before stopping lets stop(0) go without a tail and the comparison
  // demand full length.
  ASSERT_TRUE(eventually([&] { return session.recorded_sample_count() >= source.size(); }, 10s));
  const Samples recorded = session.stop(0);
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(starts_with(recorded, source, source.size()));
  EXPECT_EQ(library.open_stream_count(), 0);
}

TEST_F(CaptureTest, StartNotificationComesFromTheAudioThreadWithTheFirstBlock) {
  add_mic("vmic", spoken_clip(), AfterEnd::SILENCE, 2.0);
  audio_.set_default("vmic", std::nullopt).install();
  PortAudioLibrary library;

  std::atomic<std::size_t> samples_at_start{0};
  std::atomic<bool> on_caller_thread{false};
  const auto caller = std::this_thread::get_id();
  // Declared before it is filled because the callback captures it by reference; the callback is
  // expected only after start(), when the pointer is set.
  std::unique_ptr<CaptureSession> session;
  session = std::make_unique<CaptureSession>(library, CaptureOptions{.on_started = [&] {
                                               // Reading the count inside the notification shows
                                               // that the first block was already stored when it
                                               // fired.
                                               samples_at_start = session->recorded_sample_count();
                                               on_caller_thread =
                                                   std::this_thread::get_id() == caller;
                                             }});
  session->start();
  ASSERT_TRUE(session->wait_started(5s));
  session->stop(0);
  EXPECT_GT(samples_at_start, 0u) << "the notification came before any audio";
  EXPECT_FALSE(on_caller_thread);
}

// A device that opens but delivers nothing (a headset still waking up, a
// muted driver): the recording never counts as started.
TEST_F(CaptureTest, ADeviceThatDeliversNothingNeverStarts) {
  add_mic("vmic", {}, AfterEnd::STALL);
  audio_.set_default("vmic", std::nullopt).install();
  PortAudioLibrary library;

  std::atomic<int> started{0};
  CaptureSession session(library, {.on_started = [&] { ++started; }});
  session.start();
  // The wait is expected to use up its full 300 ms, so this bound is also what the test costs.
  EXPECT_FALSE(session.wait_started(300ms));
  EXPECT_TRUE(session.stop(0).empty());
  EXPECT_EQ(started, 0);
  EXPECT_EQ(library.open_stream_count(), 0);
}

TEST_F(CaptureTest, StopRecordsTheTailBeforeClosing) {
  // Three seconds of tone, so that the tail still falls inside the source and can be compared with
  // it, not with silence.
  const Samples source = test_audio::tone(300, 3000, 0.3);
  add_mic("vmic", source);
  audio_.set_default("vmic", std::nullopt).install();
  PortAudioLibrary library;

  CaptureSession session(library);
  session.start();
  // 4800 samples are 300 ms, a tenth of the source.
  ASSERT_TRUE(eventually([&] { return session.recorded_sample_count() >= 4800; }, 10s));
  // A lower bound only: the device keeps delivering between this reading and the stop.
  const std::size_t before_stop = session.recorded_sample_count();
  const Samples recorded = session.stop(TAIL_MS);
  // The device runs in real time: the tail adds about 3200 samples; half of
  // that is the least a loaded machine may deliver.
  EXPECT_GE(recorded.size(), before_stop + 1600);
  EXPECT_TRUE(starts_with(recorded, source, before_stop));
}

TEST_F(CaptureTest, CancelDiscardsAndLaterStopsReturnNothing) {
  add_mic("vmic", spoken_clip(), AfterEnd::SILENCE, 4.0);
  audio_.set_default("vmic", std::nullopt).install();
  PortAudioLibrary library;

  CaptureSession cancelled(library);
  cancelled.start();
  ASSERT_TRUE(cancelled.wait_started(5s));
  cancelled.cancel();
  EXPECT_EQ(library.open_stream_count(), 0);
  EXPECT_TRUE(cancelled.stop(0).empty());
  cancelled.cancel();  // harmless

  // Uses the same library again, which shows that a cancelled session leaves it able to open
  // another stream.
  CaptureSession stopped(library);
  stopped.start();
  ASSERT_TRUE(stopped.wait_started(5s));
  EXPECT_FALSE(stopped.stop(0).empty());
  EXPECT_TRUE(stopped.stop(0).empty()) << "a second stop returns an empty array";
}

TEST_F(CaptureTest, OpensTheDeviceItIsGiven) {
  // The two tones differ in pitch and loudness, so a recording from the wrong device fails the
  // sample comparison.
  const Samples first = test_audio::tone(200, 300, 0.2);
  const Samples second = test_audio::tone(400, 300, 0.5);
  add_mic("Desk Mic", first, AfterEnd::SILENCE, 4.0);
  add_mic("Headset", second, AfterEnd::SILENCE, 4.0);
  audio_.set_default("Desk Mic", std::nullopt).install();
  PortAudioLibrary library;
  // The index is looked up by name, since the order in which the library lists devices is not
  // assumed.
  int headset_index = -1;
  for (const auto& device : library.devices()) {
    if (device.name == "Headset") headset_index = device.index;
  }
  ASSERT_GE(headset_index, 0);

  struct Case {
    std::string name;
    CaptureDevice device;
    const Samples* expected;
  };
  // A device is chosen by nothing, a name or an index. The padded name must find the same
  // microphone as the bare one.
  const std::vector<Case> cases = {
      {"system default", std::monostate{}, &first},
      {"by name", std::string("Headset"), &second},
      {"by name with blanks", std::string("  Headset "), &second},
      {"by index", headset_index, &second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSession session(library, {.device = c.device});
    session.start();
    ASSERT_TRUE(
        eventually([&] { return session.recorded_sample_count() >= c.expected->size(); }, 10s));
    EXPECT_TRUE(starts_with(session.stop(0), *c.expected, c.expected->size()));
  }
}

TEST_F(CaptureTest, AMissingDeviceIsMicBusyAndLeavesNothingOpen) {
  add_mic("vmic", spoken_clip());
  audio_.install();
  PortAudioLibrary library;

  // A microphone is installed, so the failure has to come from the choice of device. The indexes
  // miss the list on both sides, above and below.
  const std::vector<CaptureDevice> devices = {std::string("Headset"), std::string(""), 999, -1};
  for (const CaptureDevice& device : devices) {
    // Prints which alternative the variant holds, not its value, so the two names give the same
    // trace.
    SCOPED_TRACE(device.index());
    CaptureSession session(library, {.device = device});
    try {
      session.start();
      // ADD_FAILURE does not leave the test, so the remaining devices are still tried.
      ADD_FAILURE() << "start succeeded";
    } catch (const CaptureError& error) {
      EXPECT_EQ(error.code(), ErrorCode::MIC_BUSY);
      EXPECT_STRNE(error.what(), "");
    }
    EXPECT_EQ(library.open_stream_count(), 0);
    // stop() after a failed start() must be harmless and return nothing.
    EXPECT_TRUE(session.stop(0).empty());
  }
}

TEST_F(CaptureTest, NoInputDeviceAtAllIsMicBusy) {
  audio_.add_speaker({.name = "vspk", .sink = audio_.home() / "played.raw"});
  audio_.set_default(std::nullopt, "vspk").install();
  PortAudioLibrary library;
  // With only a speaker present the library still comes up, so the error below belongs to the
  // missing input and not to a failed initialisation.
  ASSERT_TRUE(library.is_ready());

  CaptureSession session(library);
  try {
    session.start();
    FAIL() << "start succeeded without any input device";
  } catch (const CaptureError& error) {
    EXPECT_EQ(error.code(), ErrorCode::MIC_BUSY);
  }
  EXPECT_EQ(library.open_stream_count(), 0);
}

// The device was listed, then could not be opened: the library's own message
// reaches the caller, classified, and no stream is left behind.
TEST_F(CaptureTest, AnOpeningErrorCarriesTheLibraryMessage) {
  const fs::path source = add_mic("vmic", spoken_clip());
  audio_.set_default("vmic", std::nullopt).install();
  PortAudioLibrary library;
  // Removed only after the library was created: the device is already listed, so looking it up
  // works and opening it is what fails.
  fs::remove(source);

  CaptureSession session(library, {.device = std::string("vmic")});
  try {
    session.start();
    FAIL() << "start succeeded on a device that cannot open";
  } catch (const CaptureError& error) {
    EXPECT_EQ(error.code(), ErrorCode::MIC_BUSY);
    // Classifying the message again must give the same code, which ties the code to the text the
    // caller sees.
    EXPECT_EQ(error.code(), capture_error_code(error.what()));
    EXPECT_STRNE(error.what(), "");
  }
  EXPECT_EQ(library.open_stream_count(), 0);
}

TEST(CaptureErrorCode, DeniedAccessIsToldApartFromABusyDevice) {
  struct Case {
    std::string message;
    ErrorCode code;
  };
  // Denied needs both words, in any order and case, or the code 0x80070005 with either case of x.
  // One word alone, as in "access violation" or "permission denied", stays busy, and so does a
  // code that differs in its last digit.
  const std::vector<Case> cases = {
      {"Unanticipated host error: Access is denied. (host error 0x80070005)",
       ErrorCode::MIC_DENIED},
      {"ACCESS DENIED", ErrorCode::MIC_DENIED},
      {"denied: the device refused access", ErrorCode::MIC_DENIED},
      {"access to the microphone was ... well, denied", ErrorCode::MIC_DENIED},
      {"error 0X80070005", ErrorCode::MIC_DENIED},
      {"host error 0x80070005", ErrorCode::MIC_DENIED},
      {"Device unavailable", ErrorCode::MIC_BUSY},
      {"access violation", ErrorCode::MIC_BUSY},
      {"permission denied", ErrorCode::MIC_BUSY},
      {"error 0x80070006", ErrorCode::MIC_BUSY},
      {"", ErrorCode::MIC_BUSY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(capture_error_code(c.message), c.code) << c.message;
}

// Words go in at the microphone and come out of the FLAC file: captured,
// trimmed without cutting them, encoded and read back unchanged.
TEST_F(CaptureTest, SpeechSurvivesCaptureTrimmingAndEncoding) {
  auto speech = test_audio::render_speech("sorrelvox takes dictation", audio_.home());
  if (!speech) GTEST_SKIP() << "espeak-ng or sox is not installed";
  // Half a second of silence on each side, 8000 samples, gives the trimming something to remove.
  const Samples source =
      test_audio::joined({test_audio::silence(500), *speech, test_audio::silence(500)});
  add_mic("vmic", source, AfterEnd::SILENCE, 4.0);
  audio_.set_default("vmic", std::nullopt).install();
  PortAudioLibrary library;

  CaptureSession session(library);
  session.start();
  ASSERT_TRUE(eventually([&] { return session.recorded_sample_count() >= source.size(); }, 20s));
  const Samples recorded = session.stop(0);
  ASSERT_TRUE(starts_with(recorded, source, source.size()));

  const TrimResult trimmed = trim_silence(recorded);
  ASSERT_FALSE(trimmed.is_empty());
  ASSERT_TRUE(trimmed.speech_span_ms().has_value());
  const auto loud = [](std::int16_t s) { return std::abs(static_cast<int>(s)) > 200; };
  const auto first_loud =
      static_cast<std::int64_t>(std::ranges::find_if(source, loud) - source.begin());
  // Subtracting from rend() gives one past the last loud sample: with ten samples and the last
  // loud one at index 6, the result is 7. That matches the exclusive end of the span it is
  // compared with.
  const auto last_loud = static_cast<std::int64_t>(
      source.rend() - std::ranges::find_if(source.rbegin(), source.rend(), loud));
  // Times 16 turns milliseconds into samples: 500 ms is sample 8000. The span may begin earlier
  // than the first loud sample but not later.
  EXPECT_LE(trimmed.speech_span_ms()->start_ms * 16, first_loud)
      << "the start of the words was cut";
  EXPECT_GE(trimmed.speech_span_ms()->stop_ms * 16, last_loud) << "the end of the words was cut";
  EXPECT_LT(trimmed.samples().size(), recorded.size()) << "the silence was not trimmed";

  const fs::path clip = audio_.home() / "audio" / "clip.flac";
  encode_flac(trimmed.samples(), clip);
  // FLAC is lossless, so the samples must come back equal and not merely close.
  EXPECT_EQ(audio_test::read_sound_file(clip).samples, trimmed.samples());
}

TEST_F(CaptureTest, ASilentRecordingIsEmptyWithoutAnError) {
  add_mic("vmic", test_audio::silence(600), AfterEnd::SILENCE, 4.0);
  audio_.set_default("vmic", std::nullopt).install();
  PortAudioLibrary library;

  CaptureSession session(library);
  session.start();
  // 9600 samples are the full 600 ms of the source.
  ASSERT_TRUE(eventually([&] { return session.recorded_sample_count() >= 9600; }, 10s));
  const Samples recorded = session.stop(0);
  const TrimResult trimmed = trim_silence(recorded);
  EXPECT_TRUE(trimmed.is_empty());
  EXPECT_EQ(trimmed.samples(), recorded) << "an empty clip keeps what the microphone heard";
}

// Exit codes of the unplug scenario, which runs in a child process: once
// PortAudio's ALSA backend has lost a device, its thread spins forever, so
// the process that saw it is not fit for further tests.
enum UnplugOutcome {
  UNPLUG_OK = 0,
  // The names after this one count on from 11 to 14, so the child's exit code tells which step
  // went wrong.
  UNPLUG_NEVER_STARTED = 10,
  UNPLUG_LOST_SAMPLES,
  UNPLUG_SECOND_START_OPENED,
  UNPLUG_RELOAD_RAN,
  UNPLUG_THREW,
};

// Expects the devices declared but not yet installed, and turns each outcome, exceptions included,
// into an exit code for the parent.
int unplug_scenario(VirtualAudio& audio, const Samples& source) {
  try {
    // PortAudio reports every retry on stderr, thousands of lines a second.
    const int quiet = open("/dev/null", O_WRONLY);
    // From here on the child's stderr is discarded, so a failure is visible only through the exit
    // code.
    dup2(quiet, STDERR_FILENO);
    audio.install();
    PortAudioLibrary library;
    CaptureSession session(library);
    session.start();
    // 3200 samples are 200 ms, half of the 400 ms source, so the session is known to be recording
    // before the device goes.
    if (!eventually([&] { return session.recorded_sample_count() >= 3200; }, 10s)) {
      return UNPLUG_NEVER_STARTED;
    }
    std::this_thread::sleep_for(600ms);  // the device goes at 400 ms
    const Samples recorded = session.stop(0);
    // Unlike a device that falls silent, an unplugged one adds nothing, so more than the source's
    // 6400 samples is also an error.
    if (!starts_with(recorded, source, 3200) || recorded.size() > source.size()) {
      return UNPLUG_LOST_SAMPLES;
    }
    CaptureSession next(library);
    try {
      next.start();
      return UNPLUG_SECOND_START_OPENED;
    } catch (const CaptureError& error) {
      // A refusal with any other code shares the exit code of a start that succeeded.
      if (error.code() != ErrorCode::MIC_BUSY) return UNPLUG_SECOND_START_OPENED;
    }
    // The reload has to be refused within its limit; success here would mean that the stuck
    // library was reloaded.
    if (library.reload(100ms)) return UNPLUG_RELOAD_RAN;
    return UNPLUG_OK;
  } catch (...) {
    return UNPLUG_THREW;
  }
}

// An unplugged microphone: the samples recorded before it went are returned,
// stop() comes back in bounded time, and the stuck library refuses further
// use (mic_busy, no reload) instead of hanging its callers.
TEST_F(CaptureTest, AMicrophoneUnpluggedMidRecordingStillReturnsWhatWasCaptured) {
  // The threadsafe style runs the test binary afresh for the child instead of continuing from a
  // fork, so the child does not start as a copy of a process with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Samples source = test_audio::tone(250, 400, 0.4);
  add_mic("vmic", source, AfterEnd::UNPLUG);
  // No install() here: the scenario calls it, so PortAudio is loaded only in the child.
  audio_.set_default("vmic", std::nullopt);
  // std::_Exit skips static destructors and atexit handlers, so ending the child does not depend
  // on cleanup while PortAudio's thread still spins.
  EXPECT_EXIT(std::_Exit(unplug_scenario(audio_, source)), ::testing::ExitedWithCode(UNPLUG_OK),
              "");
}

}  // namespace
}  // namespace sorrelvox
