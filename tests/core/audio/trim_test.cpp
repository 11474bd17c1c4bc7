#include "core/audio/trim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace sorrelvox {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int L = 320;  // samples per 20 ms frame at 16 kHz

// A frame whose RMS is `rms`: a square wave of +-rms.
std::vector<std::int16_t> frames_at(int count, int rms) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(count * L));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(i % 2 ? -rms : rms);
  return out;
}

std::vector<std::int16_t> join(std::initializer_list<std::vector<std::int16_t>> parts) {
  std::vector<std::int16_t> out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(TrimFloor, IsMinus35DbfsOfFullScale) {
  EXPECT_NEAR(ABSOLUTE_FLOOR_AMPLITUDE, 582.69, 0.01);
}

struct TrimCase {
  std::string name;
  std::vector<std::int16_t> input;
  bool is_empty;
  std::optional<SpeechSpan> span;
  std::size_t kept_from;  // kept samples are input[kept_from, kept_to)
  std::size_t kept_to;
};

void add_trim_cases(std::vector<TrimCase>& cases) {
  cases.push_back({"nothing at all", {}, true, std::nullopt, 0, 0});
  cases.push_back(
      {"one second of zeros", std::vector<std::int16_t>(16000, 0), true, std::nullopt, 0, 16000});
  {
    std::vector<std::int16_t> short_click(160, 0);
    short_click[80] = 1000;
    cases.push_back({"10 ms with a peak of 1000", short_click, false, SpeechSpan{0, 10}, 0, 160});
  }
  {
    std::vector<std::int16_t> quiet_short(160, 0);
    quiet_short[3] = 582;  // at the floor, not above it
    cases.push_back({"10 ms peaking at the floor", quiet_short, true, std::nullopt, 0, 160});
  }
  cases.push_back({"shorter than a frame, only -32768",
                   std::vector<std::int16_t>(1, std::int16_t{-32768}), false, SpeechSpan{0, 0}, 0,
                   1});
  cases.push_back({"400 ms of loud speech throughout", frames_at(20, 3000), false,
                   SpeechSpan{0, 400}, 0, 6400});
  cases.push_back({"speech in frames 50 to 99 of 200",
                   join({frames_at(50, 10), frames_at(50, 3000), frames_at(100, 10)}), false,
                   SpeechSpan{820, 2180}, 13120, 34880});
  {
    // Every frame at 100: the threshold is 400, so no frame is speech; one
    // click of 2000 keeps the clip.
    auto clip = frames_at(50, 100);
    clip[5000] = 2000;
    cases.push_back({"quiet frames and one click", clip, false, SpeechSpan{0, 1000}, 0, 16000});
  }
  cases.push_back({"steady hum below the floor", frames_at(50, 500), true, std::nullopt, 0, 16000});
  {
    // Nine frames: the noise is the one quietest frame (100), the threshold
    // 400, so frames of 500 are speech while frames of 300 are not.
    auto clip = join({frames_at(1, 100), frames_at(3, 300), frames_at(2, 500), frames_at(3, 300)});
    cases.push_back(
        {"nine frames use the quietest one", clip, false, SpeechSpan{0, 180}, 0, clip.size()});
  }
  {
    // Speech only at the very start: the padding cannot reach before zero.
    auto clip = join({frames_at(5, 3000), frames_at(95, 0)});
    cases.push_back({"speech at the start", clip, false, SpeechSpan{0, 280}, 0, 1600 + 2880});
  }
  {
    // Speech in the last whole frame, followed by 100 samples that belong to
    // no frame: the padding reaches into them but never beyond the end.
    auto clip = join({frames_at(99, 0), frames_at(1, 3000), std::vector<std::int16_t>(100, 0)});
    const std::size_t n = clip.size();
    ASSERT_EQ(n, 32100u);
    cases.push_back(
        {"speech ending in the last frame", clip, false, SpeechSpan{1800, 2006}, 99 * L - 2880, n});
  }
  {
    // Quiet frames between two bursts stay: only the two ends are cut.
    auto clip = join({frames_at(40, 0), frames_at(5, 3000), frames_at(30, 0), frames_at(5, 3000),
                      frames_at(40, 0)});
    cases.push_back({"a pause inside the speech is kept", clip, false, SpeechSpan{620, 1780},
                     40 * L - 2880, 80 * L + 2880});
  }
}

TEST(TrimSilence, FollowsTheAdaptiveThresholdAndPadding) {
  std::vector<TrimCase> cases;
  add_trim_cases(cases);
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TrimResult result = trim_silence(c.input);
    EXPECT_EQ(result.is_empty(), c.is_empty);
    EXPECT_EQ(result.speech_span_ms(), c.span);
    const std::vector<std::int16_t> expected(
        c.input.begin() + static_cast<std::ptrdiff_t>(c.kept_from),
        c.input.begin() + static_cast<std::ptrdiff_t>(c.kept_to));
    EXPECT_EQ(result.samples(), expected);
  }
}

// Words are never cut: every sample of a spoken burst survives, whatever the
// background noise, as long as the burst stands out from it.
TEST(TrimSilence, NeverCutsTheWords) {
  struct NoiseCase {
    int noise_rms;
    int speech_rms;
    bool noise_trimmed;  // false once the noise itself is above the floor
  };
  for (const NoiseCase c :
       {NoiseCase{0, 700, true}, NoiseCase{20, 700, true}, NoiseCase{100, 1200, true},
        NoiseCase{400, 4000, true}, NoiseCase{2000, 9000, false}}) {
    SCOPED_TRACE(testing::Message() << "noise " << c.noise_rms << " speech " << c.speech_rms);
    const auto speech = frames_at(25, c.speech_rms);
    const auto clip = join({frames_at(60, c.noise_rms), speech, frames_at(60, c.noise_rms)});
    const TrimResult result = trim_silence(clip);
    ASSERT_FALSE(result.is_empty());
    const auto& kept = result.samples();
    const auto found = std::search(kept.begin(), kept.end(), speech.begin(), speech.end());
    EXPECT_NE(found, kept.end()) << "the speech burst was cut";
    if (c.noise_trimmed) {
      EXPECT_LT(kept.size(), clip.size()) << "nothing around the words was trimmed";
    } else {
      EXPECT_EQ(kept.size(), clip.size());
    }
  }
}

TEST(TrimSilence, HonoursOtherRatesFramesAndPadding) {
  // 8 kHz, 10 ms frames (80 samples), 50 ms padding (400 samples).
  const std::vector<std::int16_t> quiet(80 * 20, 0);
  std::vector<std::int16_t> loud(80 * 2, 5000);
  auto clip = quiet;
  clip.insert(clip.end(), loud.begin(), loud.end());
  clip.insert(clip.end(), quiet.begin(), quiet.end());
  const TrimResult result = trim_silence(clip, 8000, 10, 50);
  EXPECT_EQ(result.speech_span_ms(), (SpeechSpan{200 - 50, 220 + 50}));
  EXPECT_EQ(result.samples().size(), 160u + 800u);
}

TEST(TrimSilence, RefusesNonsenseArguments) {
  const std::vector<std::int16_t> clip(100, 0);
  EXPECT_THROW(trim_silence(clip, 0), std::invalid_argument);
  EXPECT_THROW(trim_silence(clip, 16000, 0), std::invalid_argument);
  EXPECT_THROW(trim_silence(clip, 16000, 20, -1), std::invalid_argument);
}

// Samples of another type do not compile.
template <class T>
concept Trimmable = requires(const T& samples) {
  trim_silence(samples);
};
static_assert(Trimmable<std::vector<std::int16_t>>);
static_assert(!Trimmable<std::vector<float>>);
static_assert(!Trimmable<std::vector<std::int32_t>>);

TEST(TrimResultText, NeverShowsTheSamples) {
  const TrimResult result = trim_silence(frames_at(20, 3000));
  const std::string text = to_string(result);
  EXPECT_THAT(text, HasSubstr("is_empty=false"));
  EXPECT_THAT(text, HasSubstr("(0, 400)"));
  EXPECT_THAT(text, HasSubstr("sample_count=6400"));
  EXPECT_THAT(text, Not(HasSubstr("3000")));
  EXPECT_THAT(to_string(trim_silence(std::vector<std::int16_t>(10, 0))), HasSubstr("none"));
}

}  // namespace
}  // namespace sorrelvox
