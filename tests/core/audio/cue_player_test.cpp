/*
 * Plays cues through a CuePlayer into a virtual speaker and compares what the speaker recorded
 * with the waves the cue code computes. The fixture installs the speaker before a test creates its
 * PortAudioLibrary, and the player is built on that library. A test waits for the player to go
 * idle before reading the recording, because playback runs on after the play call returns. Reading
 * also deletes the recording, so each cue is judged alone. The closing test has a microphone but
 * no output.
 */
#include "core/audio/cue_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/audio/virtual_audio.h"

namespace sorrelvox {
namespace {

using namespace std::chrono_literals;
using test_audio::eventually;
using test_audio::Speaker;
using test_audio::VirtualAudio;

// What a speaker received holds the wave exactly once, surrounded only by
// the silence the audio library primes and pads its buffers with.
::testing::AssertionResult played_exactly(const Samples& played,
                                          std::span<const std::int16_t> wave) {
  const auto nonzero = [](std::int16_t s) { return s != 0; };
  const auto played_first = std::ranges::find_if(played, nonzero);
  const auto wave_first = std::ranges::find_if(wave, nonzero);
  // A wave of zeros, such as a cue at volume 0, has no audible sample to align on. Only silence
  // matches it, and an empty recording counts as silence.
  if (wave_first == wave.end()) {
    if (played_first == played.end()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "silence was expected";
  }
  if (played_first == played.end())
    return ::testing::AssertionFailure() << "nothing audible was played";
  // Leading zeros of the wave cannot be told from priming silence, so both sides are aligned on
  // their first nonzero sample. For wave 0,5,7 and recording 0,0,0,5,7, lead is 1, the first sound
  // is at 3 and the wave starts at 2.
  const auto lead = wave_first - wave.begin();
  if (played_first - played.begin() < lead)
    return ::testing::AssertionFailure() << "the wave was cut at its start";
  const auto start = played_first - lead;
  // Must precede std::equal, which reads wave.size() samples from start without knowing where the
  // recording ends.
  if (played.end() - start < static_cast<std::ptrdiff_t>(wave.size())) {
    return ::testing::AssertionFailure() << "the wave was cut at its end";
  }
  if (!std::equal(wave.begin(), wave.end(), start))
    return ::testing::AssertionFailure() << "the samples differ";
  if (std::any_of(start + static_cast<std::ptrdiff_t>(wave.size()), played.end(), nonzero)) {
    return ::testing::AssertionFailure() << "something else was played after the wave";
  }
  return ::testing::AssertionSuccess();
}

class CuePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_.add_speaker(speaker_);
    audio_.set_default(std::nullopt, speaker_.name).install();
  }

  Samples take_played() {
    // Copied out before the file is removed, so the next call sees only sound played after this
    // one.
    Samples played = audio_.played(speaker_);
    std::filesystem::remove(speaker_.sink);
    return played;
  }

  VirtualAudio audio_;
  // The initialiser calls audio_.home(), so audio_ has to stay declared first.
  Speaker speaker_{.name = "Speakers", .sink = audio_.home() / "played.raw", .speed = 8.0};
};

TEST_F(CuePlayerTest, PlaysEachCueAtTheChosenVolume) {
  PortAudioLibrary library;
  CuePlayer cues(library);
  struct Case {
    Cue kind;
    std::string preset;
    double volume;
    // The expected side of a case. It differs from preset and volume where the player substitutes
    // a value: "loud" plays as "classic", 1.7 as 1.0 and -0.2 as 0.0.
    std::string wave_preset;
    double level;
  };
  const std::vector<Case> cases = {
      {Cue::START, "classic", 1.0, "classic", 1.0},   {Cue::STOP, "soft", 1.0, "soft", 1.0},
      {Cue::CLIPBOARD, "bright", 0.5, "bright", 0.5}, {Cue::REJECT, "chirp", 1.7, "chirp", 1.0},
      {Cue::ERROR, "deep", 0.25, "deep", 0.25},       {Cue::WARN, "loud", 1.0, "classic", 1.0},
      {Cue::START, "classic", -0.2, "classic", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(to_string(c.kind)) + " " + c.preset + " " + std::to_string(c.volume));
    cues.play_cue(c.kind, c.preset, c.volume);
    ASSERT_TRUE(cues.wait_idle(10s));
    EXPECT_TRUE(
        played_exactly(take_played(), scaled_wave(cue_wave(c.kind, c.wave_preset), c.level)));
  }
  EXPECT_EQ(library.open_stream_count(), 0) << "a finished cue closes its stream";
}

TEST_F(CuePlayerTest, SilencedCuesAreNotPlayedAndClipboardCannotBe) {
  PortAudioLibrary library;
  CuePlayer cues(library);
  const CueSet silenced = silenced_cues(false, false);
  cues.play_cue(Cue::START, "classic", 1.0, silenced);
  cues.play_cue(Cue::STOP, "classic", 1.0, silenced);
  ASSERT_TRUE(cues.wait_idle(10s));
  EXPECT_TRUE(take_played().empty());

  cues.play_cue(Cue::CLIPBOARD, "classic", 1.0, silenced);
  ASSERT_TRUE(cues.wait_idle(10s));
  EXPECT_TRUE(played_exactly(take_played(), cue_wave(Cue::CLIPBOARD, "classic")));
}

TEST_F(CuePlayerTest, ANewCueReplacesOneStillPlaying) {
  PortAudioLibrary library;
  CuePlayer cues(library);
  // A long wave at real time, replaced as soon as it is audible.
  cues.play(Samples(16000 * 20, 1000));
  // Replacing the wave before it was heard would prove nothing, so the test waits for the first
  // recorded samples.
  ASSERT_TRUE(eventually([&] { return !audio_.played(speaker_).empty(); }, 5s));
  cues.play_cue(Cue::WARN);
  ASSERT_TRUE(cues.wait_idle(10s));
  const Samples played = take_played();
  const auto warn = cue_wave(Cue::WARN, "classic");
  EXPECT_LT(played.size(), 16000u * 20u) << "the first wave played to its end";
  // The search skips the cue's first sample, which is zero because tones fade in from zero. The
  // rest must appear as one unbroken run.
  const auto found = std::search(played.begin(), played.end(), warn.begin() + 1, warn.end());
  EXPECT_NE(found, played.end()) << "the new cue was not played whole";
}

TEST_F(CuePlayerTest, StopClosesTheOutputStream) {
  PortAudioLibrary library;
  CuePlayer cues(library);
  cues.play(Samples(16000 * 20, 1000));
  // Without this wait, stop() could run before the stream opened, and the count of 0 below would
  // hold trivially.
  ASSERT_TRUE(eventually([&] { return library.open_stream_count() == 1; }, 5s));
  EXPECT_TRUE(cues.stop());
  // Read without polling: the stream has to be closed by the time stop() returns.
  EXPECT_EQ(library.open_stream_count(), 0);
  EXPECT_TRUE(cues.wait_idle(1s));
  EXPECT_TRUE(cues.stop()) << "stopping an idle player is harmless";
}

TEST(CuePlayerWithoutOutput, CarriesOnSilently) {
  VirtualAudio audio;
  audio.add_microphone(
      {.name = "vmic", .source = audio.write_raw("m.raw", test_audio::silence(100))});
  audio.set_default("vmic", std::nullopt).install();
  PortAudioLibrary library;
  ASSERT_FALSE(library.default_output().has_value());
  CuePlayer cues(library);
  cues.play_cue(Cue::CLIPBOARD);
  // A cue that cannot be played must still leave the player idle rather than pending.
  EXPECT_TRUE(cues.wait_idle(10s));
  EXPECT_EQ(library.open_stream_count(), 0);
}

}  // namespace
}  // namespace sorrelvox
