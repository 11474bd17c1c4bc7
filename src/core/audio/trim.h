#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "core/machine/audio_format.h"

namespace sorrelvox {

// Analysis frame length.
inline constexpr int FRAME_MS = 20;
// Kept on each side of the detected speech; it also preserves the tail that
// the capture records after the release.
inline constexpr int PAD_MS = 180;
// No threshold ever rises above this level, so a clip that is speech from
// end to end is not mistaken for noise.
inline constexpr double ABSOLUTE_FLOOR_DBFS = -35.0;
// The floor as a sample magnitude, about 582.69.
extern const double ABSOLUTE_FLOOR_AMPLITUDE;

// A stretch of the input in milliseconds from its start, stop exclusive.
struct SpeechSpan {
  std::int64_t start_ms = 0;
  std::int64_t stop_ms = 0;
  friend bool operator==(const SpeechSpan&, const SpeechSpan&) = default;
};

// What the trimmer keeps. An empty clip keeps its untrimmed samples: the
// stored audio is what the microphone heard, not an artefact of thresholding.
class TrimResult {
 public:
  TrimResult(Samples samples, bool is_empty, std::optional<SpeechSpan> speech_span_ms);

  const Samples& samples() const noexcept { return samples_; }
  // No speech frame and no sample above the floor.
  bool is_empty() const noexcept { return is_empty_; }
  // The kept stretch; absent for an empty clip.
  const std::optional<SpeechSpan>& speech_span_ms() const noexcept { return span_; }

 private:
  Samples samples_;
  bool is_empty_;
  std::optional<SpeechSpan> span_;
};

// Renders the flag, the span and the sample count; never the samples.
std::ostream& operator<<(std::ostream& out, const TrimResult& result);
std::string to_string(const TrimResult& result);

// Cuts leading and trailing silence with a threshold that adapts to the
// clip's noise but never exceeds the absolute floor. Pure: no clock, no I/O.
// Throws std::invalid_argument for a sample rate or frame length that is not
// positive, or a negative padding.
TrimResult trim_silence(std::span<const std::int16_t> samples, int sample_rate = SAMPLE_RATE_HZ,
                        int frame_ms = FRAME_MS, int pad_ms = PAD_MS);

// Samples of any other type are a caller's mistake, refused at compile time.
template <class Input>
requires(!std::convertible_to<const Input&, std::span<const std::int16_t>>) TrimResult
    trim_silence(const Input&, int = SAMPLE_RATE_HZ, int = FRAME_MS, int = PAD_MS)
= delete;

}  // namespace sorrelvox
