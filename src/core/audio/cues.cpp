/*
 * Synthesises the notification sounds as 16-bit samples from short lists of tones and gaps. A
 * preset scales the frequency and length of each part; rendered parts are joined into one wave per
 * cue. The first cue_wave() call renders every cue in every preset into a static table, and later
 * calls only look up a span of it. Volume is applied to a copy through cue_level() and
 * scaled_wave(), which leaves the shared table untouched.
 */
#include "core/audio/cues.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorrelvox {

namespace {

constexpr CuePart START_PARTS[] = {CueTone{440, 70, 0.35}, CueTone{660, 90, 0.35}};
constexpr CuePart STOP_PARTS[] = {CueTone{660, 70, 0.35}, CueTone{440, 90, 0.35}};
// The loudest cue: it has to reach a user who sees nothing else.
constexpr CuePart CLIPBOARD_PARTS[] = {CueTone{880, 90, 0.95}, CueGap{60}, CueTone{880, 90, 0.95},
                                       CueGap{60}, CueTone{1100, 130, 0.95}};
constexpr CuePart REJECT_PARTS[] = {CueTone{220, 80, 0.5}, CueGap{50}, CueTone{220, 80, 0.5}};
constexpr CuePart ERROR_PARTS[] = {CueTone{180, 280, 0.6}};
constexpr CuePart WARN_PARTS[] = {CueTone{520, 130, 0.45}};

constexpr std::size_t SAMPLES_PER_MS = SAMPLE_RATE_HZ / 1000;

// Gain of sample i in a tone of n samples; i must be below n, or the unsigned from_end wraps. It
// climbs from 0 at i = 0 to 1 at i = 79 and mirrors that at the end, so a tone starts and stops at
// zero without a click. The smaller of the two ramps wins where they overlap.
double fade_envelope(std::size_t i, std::size_t n) {
  constexpr double STEPS = CUE_FADE_SAMPLES - 1;
  double envelope = 1.0;
  if (i < CUE_FADE_SAMPLES) envelope = static_cast<double>(i) / STEPS;
  const std::size_t from_end = n - 1 - i;
  if (from_end < CUE_FADE_SAMPLES) {
    const double k = static_cast<double>(CUE_FADE_SAMPLES - 1 - from_end);
    envelope = std::min(envelope, 1.0 - k / STEPS);
  }
  return envelope;
}

Samples render_tone(double frequency_hz, int duration_ms, double amplitude) {
  const std::size_t n = SAMPLES_PER_MS * static_cast<std::size_t>(duration_ms);
  Samples out(n);
  const double cycle = 2.0 * std::numbers::pi * frequency_hz;
  for (std::size_t i = 0; i < n; ++i) {
    const double phase = cycle * static_cast<double>(i) / SAMPLE_RATE_HZ;
    const double value = std::sin(phase) * fade_envelope(i, n) * amplitude * FULL_SCALE;
    out[i] = static_cast<std::int16_t>(value);  // truncation toward zero
  }
  return out;
}

Samples render_cue(Cue kind, const CuePreset& preset) {
  Samples wave;
  for (const CuePart& part : cue_parts(kind)) {
    const Samples piece = render_cue_part(part, preset);
    // Parts are butted together without a crossfade, which works because each tone fades to zero
    // at both ends.
    wave.insert(wave.end(), piece.begin(), piece.end());
  }
  return wave;
}

constexpr std::size_t CUE_COUNT = std::size(ALL_CUES);

struct WaveTable {
  std::array<std::array<Samples, CUE_COUNT>, CUE_PRESETS.size()> waves;

  WaveTable() {
    for (std::size_t p = 0; p < CUE_PRESETS.size(); ++p) {
      for (std::size_t c = 0; c < CUE_COUNT; ++c)
        waves[p][c] = render_cue(ALL_CUES[c], CUE_PRESETS[p]);
    }
  }
};

const WaveTable& wave_table() {
  static const WaveTable table;  // built once, thread-safe initialisation
  return table;
}

std::size_t preset_index(std::string_view name) {
  for (std::size_t p = 0; p < CUE_PRESETS.size(); ++p) {
    if (CUE_PRESETS[p].name == name) return p;
  }
  // Relies on "classic" staying the first entry of CUE_PRESETS.
  return 0;  // classic
}

}  // namespace

std::span<const CuePart> cue_parts(Cue kind) {
  switch (kind) {
    case Cue::START:
      return START_PARTS;
    case Cue::STOP:
      return STOP_PARTS;
    case Cue::CLIPBOARD:
      return CLIPBOARD_PARTS;
    case Cue::REJECT:
      return REJECT_PARTS;
    case Cue::ERROR:
      return ERROR_PARTS;
    case Cue::WARN:
      return WARN_PARTS;
  }
  // Reached only by a value outside the enumerators above.
  return WARN_PARTS;
}

const CuePreset& cue_preset(std::string_view name) {
  return CUE_PRESETS[preset_index(name)];
}

int preset_duration_ms(int base_ms, double duration_factor) {
  // 70 ms in "bright" is 59.5, cut to 59 ms. The shortest base part, 50 ms, is still 30 ms in
  // "chirp", so the lower bound does not alter the present tables.
  const double scaled = std::trunc(static_cast<double>(base_ms) * duration_factor);
  return std::max(MIN_CUE_PART_MS, static_cast<int>(scaled));
}

Samples render_cue_part(const CuePart& part, const CuePreset& preset) {
  if (const auto* gap = std::get_if<CueGap>(&part)) {
    const int ms = preset_duration_ms(gap->duration_ms, preset.duration_factor);
    return Samples(SAMPLES_PER_MS * static_cast<std::size_t>(ms), 0);
  }
  const auto& tone = std::get<CueTone>(part);
  return render_tone(tone.frequency_hz * preset.frequency_factor,
                     preset_duration_ms(tone.duration_ms, preset.duration_factor), tone.amplitude);
}

std::span<const std::int16_t> cue_wave(Cue kind, std::string_view preset) {
  // The table is filled in ALL_CUES order but read by enumerator value, so the two must agree:
  // ALL_CUES[i] has to be the cue whose value is i.
  const auto cue = static_cast<std::size_t>(kind);
  return wave_table().waves[preset_index(preset)][cue];
}

CueSet silenced_cues(bool start_enabled, bool stop_enabled) {
  CueSet silenced;
  if (!start_enabled) silenced.insert(Cue::START);
  if (!stop_enabled) silenced.insert(Cue::STOP);
  return silenced;
}

double cue_level(double volume) {
  // std::clamp would pass a NaN through, and converting the resulting products to integers is
  // undefined.
  if (std::isnan(volume)) return 1.0;
  return std::clamp(volume, 0.0, 1.0);
}

Samples scaled_wave(std::span<const std::int16_t> wave, double level) {
  Samples out(wave.begin(), wave.end());
  if (level >= 1.0) return out;
  // With a level of 0.5, -5 becomes -2.5 and is stored as -2. A level of 0 gives silence of the
  // same length, not an empty wave.
  for (std::int16_t& s : out)
    s = static_cast<std::int16_t>(static_cast<double>(s) * level);
  return out;
}

}  // namespace sorrelvox
