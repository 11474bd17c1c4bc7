/*
 * Checks the cue waves and the small rules around them without any audio device. Expected lengths
 * come from a duration table and expected tones from a contour table, both kept here so that the
 * cue code is not tested against itself. A contour piece looks up its base duration in the table
 * for the preset at hand, and 16 samples per millisecond turn that into a sample count. Other
 * tests cover loudness between cues, the fallback preset, the switched-off cues and volume
 * scaling.
 */
#include "core/audio/cues.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace sorrelvox {
namespace {

// The durations every preset must produce, in ms, for each base duration.
const std::map<int, std::map<std::string, int>> DURATION_TABLE = {
    {50, {{"classic", 50}, {"soft", 65}, {"bright", 42}, {"deep", 57}, {"chirp", 30}}},
    {60, {{"classic", 60}, {"soft", 78}, {"bright", 51}, {"deep", 69}, {"chirp", 36}}},
    {70, {{"classic", 70}, {"soft", 91}, {"bright", 59}, {"deep", 80}, {"chirp", 42}}},
    {80, {{"classic", 80}, {"soft", 104}, {"bright", 68}, {"deep", 92}, {"chirp", 48}}},
    {90, {{"classic", 90}, {"soft", 117}, {"bright", 76}, {"deep", 103}, {"chirp", 54}}},
    {130, {{"classic", 130}, {"soft", 169}, {"bright", 110}, {"deep", 149}, {"chirp", 78}}},
    {280, {{"classic", 280}, {"soft", 364}, {"bright", 238}, {"deep", 322}, {"chirp", 168}}},
};

// The contour each cue must have, written out independently of the code:
// (frequency Hz or 0 for a gap, base duration ms).
struct Piece {
  // Base frequency; it is multiplied by the preset's frequency_factor before it is compared.
  double hz;
  // Must be a key of DURATION_TABLE, since the tests look it up with at(), which throws on a
  // missing key.
  int ms;
};
const std::map<Cue, std::vector<Piece>> CONTOURS = {
    {Cue::START, {{440, 70}, {660, 90}}},
    {Cue::STOP, {{660, 70}, {440, 90}}},
    {Cue::CLIPBOARD, {{880, 90}, {0, 60}, {880, 90}, {0, 60}, {1100, 130}}},
    {Cue::REJECT, {{220, 80}, {0, 50}, {220, 80}}},
    {Cue::ERROR, {{180, 280}}},
    {Cue::WARN, {{520, 130}}},
};

// Largest magnitude in the wave, 0 for an empty one. The result is an int because the magnitude of
// -32768 does not fit in 16 bits.
int peak(std::span<const std::int16_t> wave) {
  int p = 0;
  for (std::int16_t s : wave)
    p = std::max(p, std::abs(static_cast<int>(s)));
  return p;
}

// Frequency from the count of sign changes, away from the fades.
double estimated_hz(std::span<const std::int16_t> tone) {
  // The tone must be at least two fades long, or the unsigned subtraction wraps around.
  const auto body = tone.subspan(CUE_FADE_SAMPLES, tone.size() - 2 * CUE_FADE_SAMPLES);
  int crossings = 0;
  for (std::size_t i = 1; i < body.size(); ++i) {
    // Zero counts as positive, so a run such as -3, 0, 4 is one crossing and not two.
    if ((body[i - 1] < 0) != (body[i] < 0)) ++crossings;
  }
  // A sine changes sign twice per period: 88 crossings in 0.1 s give 88 / 2 / 0.1 = 440 Hz.
  return crossings / 2.0 / (static_cast<double>(body.size()) / SAMPLE_RATE_HZ);
}

TEST(CueDurations, MatchThePresetTable) {
  for (const auto& [base, row] : DURATION_TABLE) {
    for (const CuePreset& preset : CUE_PRESETS) {
      SCOPED_TRACE(std::string(preset.name) + " " + std::to_string(base));
      EXPECT_EQ(preset_duration_ms(base, preset.duration_factor), row.at(std::string(preset.name)));
    }
  }
  // 25 x 0.6 is only 15 ms; a part this short must come out at the lower limit.
  EXPECT_EQ(preset_duration_ms(25, 0.6), MIN_CUE_PART_MS);
}

TEST(CueWaves, HaveTheDocumentedLengths) {
  // 70 ms and 90 ms at 16 samples per millisecond.
  EXPECT_EQ(cue_wave(Cue::START, "classic").size(), 1120u + 1440u);
  EXPECT_EQ(cue_wave(Cue::CLIPBOARD, "classic").size(), 1440u + 960u + 1440u + 960u + 2080u);
  for (const CuePreset& preset : CUE_PRESETS) {
    for (const auto& [cue, pieces] : CONTOURS) {
      std::size_t expected = 0;
      for (const Piece& p : pieces) {
        // Gaps are scaled by the preset like tones, and each piece is looked up separately. REJECT
        // in "chirp" is 48 + 30 + 48 = 126 ms, or 2016 samples.
        expected +=
            16u * static_cast<std::size_t>(DURATION_TABLE.at(p.ms).at(std::string(preset.name)));
      }
      EXPECT_EQ(cue_wave(cue, preset.name).size(), expected)
          << preset.name << " " << to_string(cue);
    }
  }
}

// Each cue, in every preset, is made of its own contour: tones at the
// preset's frequencies in the documented order, gaps of pure silence, and
// fades that start and end every tone at zero.
TEST(CueWaves, FollowTheirContourInEveryPreset) {
  for (const CuePreset& preset : CUE_PRESETS) {
    for (const auto& [cue, pieces] : CONTOURS) {
      SCOPED_TRACE(std::string(preset.name) + " " + std::string(to_string(cue)));
      const auto wave = cue_wave(cue, preset.name);
      std::size_t at = 0;
      for (const Piece& p : pieces) {
        const std::size_t n =
            16u * static_cast<std::size_t>(DURATION_TABLE.at(p.ms).at(std::string(preset.name)));
        // Fatal on purpose: a subspan reaching past the end of the wave is undefined behaviour.
        ASSERT_LE(at + n, wave.size());
        const auto part = wave.subspan(at, n);
        if (p.hz == 0) {
          EXPECT_EQ(peak(part), 0) << "a gap must be silent";
        } else {
          EXPECT_EQ(part.front(), 0);
          EXPECT_EQ(part.back(), 0);
          // The tolerance is 3% of the base frequency, 13.2 Hz for 440 Hz, because whole crossings
          // over a short tone give only a coarse estimate.
          EXPECT_NEAR(estimated_hz(part), p.hz * preset.frequency_factor, p.hz * 0.03);
        }
        at += n;
      }
      // Nothing may follow the last piece.
      EXPECT_EQ(at, wave.size());
    }
  }
}

TEST(CueWaves, ToneSamplesFollowTheEnvelopeFormula) {
  // The second sample of classic START: sin(2 pi 440 / 16000) x 1/79 x 0.35 x 32767, truncated.
  const auto wave = cue_wave(Cue::START, "classic");
  // The fade rises by 1/79 per sample from zero. The product is about 24.96, so truncation gives
  // 24 where rounding would give 25.
  const double expected =
      std::sin(2 * std::numbers::pi * 440 * 1 / 16000.0) * (1.0 / 79) * 0.35 * 32767;
  EXPECT_EQ(wave[1], static_cast<std::int16_t>(expected));
  // Mid-tone the envelope is 1.
  const double middle = std::sin(2 * std::numbers::pi * 440 * 500 / 16000.0) * 0.35 * 32767;
  // Sample 500 is well inside the 1120-sample first tone. 440 x 500 / 16000 is 13.75 periods, the
  // trough of the sine, so the value is about -11468.
  EXPECT_EQ(wave[500], static_cast<std::int16_t>(middle));
}

TEST(CueWaves, ClipboardIsTheLoudestInEveryPreset) {
  for (const CuePreset& preset : CUE_PRESETS) {
    SCOPED_TRACE(preset.name);
    const int clipboard = peak(cue_wave(Cue::CLIPBOARD, preset.name));
    for (Cue other : ALL_CUES) {
      if (other == Cue::CLIPBOARD) continue;
      EXPECT_GT(clipboard, peak(cue_wave(other, preset.name))) << to_string(other);
    }
  }
}

TEST(CueWaves, PresetsKeepTheLoudnessBalance) {
  // A preset never changes how loud one cue is against another.
  for (Cue cue : ALL_CUES) {
    const int classic = peak(cue_wave(cue, "classic"));
    for (const CuePreset& preset : CUE_PRESETS) {
      // Peaks may differ by 2% because samples at another frequency fall on slightly different
      // points of the sine's crest.
      EXPECT_NEAR(peak(cue_wave(cue, preset.name)), classic, classic * 0.02) << preset.name;
    }
  }
}

TEST(CueWaves, AnUnknownPresetGivesTheClassicWaves) {
  for (Cue cue : ALL_CUES) {
    const auto loud = cue_wave(cue, "loud");
    const auto classic = cue_wave(cue, DEFAULT_CUE_PRESET);
    EXPECT_TRUE(std::ranges::equal(loud, classic)) << to_string(cue);
    // Equal addresses show that the fallback returns the same stored wave, not an equal copy.
    EXPECT_EQ(loud.data(), classic.data()) << "the cached wave is shared";
  }
  EXPECT_EQ(cue_preset("").name, "classic");
}

TEST(CueWaves, ChirpRejectGapIsThirtyMilliseconds) {
  const auto wave = cue_wave(Cue::REJECT, "chirp");
  // REJECT's 80 ms tone lasts 48 ms in "chirp", and its 50 ms gap 30 ms, which is the 480 samples
  // checked next.
  const std::size_t tone = 16u * 48u;
  EXPECT_EQ(peak(wave.subspan(tone, 480)), 0);
  // The tone after the gap starts at zero, so its second sample is the first that can be nonzero.
  EXPECT_NE(wave[tone + 480 + 1], 0);
}

TEST(SilencedCues, OnlyStartAndStopCanBeSwitchedOff) {
  // The arguments say whether the start and the stop cue are enabled, in that order; false puts
  // the cue into the silenced set.
  EXPECT_EQ(silenced_cues(true, true), CueSet{});
  EXPECT_EQ(silenced_cues(false, true), CueSet{Cue::START});
  EXPECT_EQ(silenced_cues(true, false), CueSet{Cue::STOP});
  EXPECT_EQ(silenced_cues(false, false), (CueSet{Cue::START, Cue::STOP}));
}

TEST(CueVolume, ClampsAndScalesByTruncation) {
  struct Case {
    double volume;
    double level;
  };
  // NaN compares false with both limits, so clamping alone would not settle it. It has to give
  // full volume.
  for (const Case c : {Case{1.7, 1.0}, Case{1.0, 1.0}, Case{0.5, 0.5}, Case{0.0, 0.0},
                       Case{-0.2, 0.0}, Case{std::nan(""), 1.0}}) {
    EXPECT_EQ(cue_level(c.volume), c.level) << c.volume;
  }
  const std::vector<std::int16_t> wave = {10001, -10001, 1, -1, 32767, -32768};
  // Truncation goes toward zero on both sides: 10001 x 0.5 = 5000.5 becomes 5000, -5000.5 becomes
  // -5000, and 1 and -1 vanish.
  EXPECT_EQ(scaled_wave(wave, 0.5), (std::vector<std::int16_t>{5000, -5000, 0, 0, 16383, -16384}));
  EXPECT_EQ(scaled_wave(wave, 0.0), std::vector<std::int16_t>(wave.size(), 0));
  EXPECT_EQ(scaled_wave(wave, 1.0), wave);
}

TEST(CueWaves, CachedWavesAreNeverChangedByScaling) {
  const auto wave = cue_wave(Cue::WARN, "deep");
  // A real copy is needed, because the span views the cached samples and would change along with
  // them.
  const std::vector<std::int16_t> before(wave.begin(), wave.end());
  (void)scaled_wave(wave, 0.3);
  EXPECT_TRUE(std::ranges::equal(cue_wave(Cue::WARN, "deep"), before));
}

}  // namespace
}  // namespace sorrelvox
