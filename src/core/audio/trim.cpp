/*
 * Finds the stretch of a clip that holds speech and cuts what lies around it. measure() reduces
 * the samples to one RMS value per whole frame and an overall peak, noise_estimate() gives the
 * basis for a threshold, and the first and last frames above it, widened by the padding, mark the
 * cut. When no frame qualifies, keep_all() returns the clip uncut and the peak alone decides
 * whether it counts as empty.
 */
#include "core/audio/trim.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace sorrelvox {

// Divides by 20 because this is a ratio of amplitudes, not powers: -35 dBFS is 10^-1.75, about
// 0.0178 of full scale.
const double ABSOLUTE_FLOOR_AMPLITUDE = FULL_SCALE * std::pow(10.0, ABSOLUTE_FLOOR_DBFS / 20.0);

TrimResult::TrimResult(Samples samples, bool is_empty, std::optional<SpeechSpan> speech_span_ms)
    : samples_(std::move(samples)), is_empty_(is_empty), span_(speech_span_ms) {}

std::ostream& operator<<(std::ostream& out, const TrimResult& result) {
  out << "TrimResult(is_empty=" << (result.is_empty() ? "true" : "false") << ", speech_span_ms=";
  if (const auto& span = result.speech_span_ms()) {
    out << '(' << span->start_ms << ", " << span->stop_ms << ')';
  } else {
    out << "none";
  }
  return out << ", sample_count=" << result.samples().size() << ')';
}

std::string to_string(const TrimResult& result) {
  std::ostringstream out;
  out << result;
  return out.str();
}

namespace {

using Input = std::span<const std::int16_t>;

std::int64_t to_ms(std::int64_t sample_index, int sample_rate) {
  // Multiplies first to keep the precision, then rounds down: sample 40 at 16000 Hz is 2 ms, not
  // 2.5.
  return sample_index * 1000 / sample_rate;
}

// -32768 counts as 32768.
int magnitude(std::int16_t sample) {
  return std::abs(static_cast<int>(sample));
}

struct Levels {
  std::vector<double> frame_rms;
  int peak = 0;
};

// One pass over the samples: the RMS of every whole frame and the peak of
// all samples, the ones after the last whole frame included. Squares are
// summed exactly in 64 bits.
Levels measure(Input samples, std::int64_t frame_length) {
  const auto frame_count = static_cast<std::int64_t>(samples.size()) / frame_length;
  Levels levels;
  levels.frame_rms.resize(static_cast<std::size_t>(frame_count));
  const auto length = static_cast<std::size_t>(frame_length);
  for (std::size_t f = 0; f < levels.frame_rms.size(); ++f) {
    std::uint64_t sum = 0;
    int peak = levels.peak;
    for (std::int16_t s : samples.subspan(f * length, length)) {
      const int value = s;
      // The product fits an int, since the largest square is 32768 * 32768 = 2^30.
      sum += static_cast<std::uint64_t>(value * value);
      peak = std::max(peak, magnitude(s));
    }
    levels.peak = peak;
    levels.frame_rms[f] = std::sqrt(static_cast<double>(sum) / static_cast<double>(frame_length));
  }
  // For a clip shorter than one frame this loop sees every sample, so the peak is valid even with
  // no RMS values.
  for (std::int16_t s : samples.subspan(levels.frame_rms.size() * length)) {
    levels.peak = std::max(levels.peak, magnitude(s));
  }
  return levels;
}

// The median of the quietest decile (at least one frame).
double noise_estimate(std::vector<double> rms) {
  // With 47 frames, quiet is 4 and the result is the mean of the second and third lowest values.
  // Needs at least one frame. The vector is a copy because sorting would destroy the frame order
  // the caller still searches.
  const std::size_t quiet = std::max<std::size_t>(1, rms.size() / 10);
  std::partial_sort(rms.begin(), rms.begin() + static_cast<std::ptrdiff_t>(quiet), rms.end());
  if (quiet % 2 == 1) return rms[quiet / 2];
  return (rms[quiet / 2 - 1] + rms[quiet / 2]) / 2.0;
}

TrimResult keep_all(Input samples, bool is_empty, int sample_rate) {
  std::optional<SpeechSpan> span;
  if (!is_empty)
    span = SpeechSpan{0, to_ms(static_cast<std::int64_t>(samples.size()), sample_rate)};
  return TrimResult(Samples(samples.begin(), samples.end()), is_empty, span);
}

void check_arguments(int sample_rate, int frame_ms, int pad_ms) {
  if (sample_rate <= 0) throw std::invalid_argument("sample rate must be positive");
  if (frame_ms <= 0) throw std::invalid_argument("frame length must be positive");
  if (pad_ms < 0) throw std::invalid_argument("padding must not be negative");
}

}  // namespace

TrimResult trim_silence(Input samples, int sample_rate, int frame_ms, int pad_ms) {
  check_arguments(sample_rate, frame_ms, pad_ms);
  const auto n = static_cast<std::int64_t>(samples.size());
  if (n == 0) return TrimResult(Samples{}, true, std::nullopt);

  // At least one sample, because measure() divides by this length. 16000 Hz and 20 ms give 320.
  const std::int64_t frame_length =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(sample_rate) * frame_ms / 1000);
  const Levels levels = measure(samples, frame_length);
  const bool loud_peak = levels.peak > ABSOLUTE_FLOOR_AMPLITUDE;
  // Must precede noise_estimate(), which would index an empty vector here.
  if (n < frame_length) return keep_all(samples, !loud_peak, sample_rate);

  const std::vector<double>& rms = levels.frame_rms;
  // Noise of 50 gives a threshold of 200; noise of 300 would give 1200 and is capped at about
  // 582.69.
  const double threshold = std::min(4.0 * noise_estimate(rms), ABSOLUTE_FLOOR_AMPLITUDE);
  const auto is_speech = [threshold](double level) { return level > threshold; };
  const auto first = std::find_if(rms.begin(), rms.end(), is_speech);
  // A clip of zeros has threshold 0 and ends here, because the comparison is strict. So does a
  // lone click: one sample of 2000 in a 320-sample frame adds an RMS of only about 112, below a
  // threshold of 200, yet its peak keeps the clip from being empty.
  if (first == rms.end()) return keep_all(samples, !loud_peak, sample_rate);
  const auto last = std::find_if(rms.rbegin(), rms.rend(), is_speech);

  const std::int64_t f = first - rms.begin();
  // Turns the reverse distance into a forward index: 100 frames with 10 quiet ones at the end give
  // 89.
  const std::int64_t l = static_cast<std::int64_t>(rms.size()) - 1 - (last - rms.rbegin());
  const std::int64_t pad = static_cast<std::int64_t>(sample_rate) * pad_ms / 1000;
  // At 16000 Hz with 180 ms padding, pad is 2880. Speech in frames 20 to 89 of 100 gives start
  // 6400 - 2880 = 3520 and stop 28800 + 2880 = 31680, or 220 to 1980 ms. The clamps keep both
  // within the clip.
  const std::int64_t start = std::max<std::int64_t>(0, f * frame_length - pad);
  const std::int64_t stop = std::min(n, (l + 1) * frame_length + pad);
  return TrimResult(Samples(samples.begin() + start, samples.begin() + stop), false,
                    SpeechSpan{to_ms(start, sample_rate), to_ms(stop, sample_rate)});
}

}  // namespace sorrelvox
