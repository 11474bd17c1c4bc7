#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <variant>

#include "core/machine/audio_format.h"
#include "core/machine/codes.h"

namespace sorrelvox {

// A preset changes the pitch register and the pacing, never the loudness of
// one cue against another.
struct CuePreset {
  std::string_view name;
  double frequency_factor;
  double duration_factor;
};

inline constexpr std::array<CuePreset, 5> CUE_PRESETS = {{
    {"classic", 1.0, 1.0},
    {"soft", 0.75, 1.3},
    {"bright", 1.35, 0.85},
    {"deep", 0.55, 1.15},
    {"chirp", 1.15, 0.6},
}};
inline constexpr std::string_view DEFAULT_CUE_PRESET = "classic";

// No tone or gap of any preset is shorter.
inline constexpr int MIN_CUE_PART_MS = 20;
// Length of the linear fade at each end of a tone (5 ms).
inline constexpr int CUE_FADE_SAMPLES = 80;

// A sine tone; amplitude is a fraction of full scale.
struct CueTone {
  double frequency_hz;
  int duration_ms;
  double amplitude;
};
// Silence.
struct CueGap {
  int duration_ms;
};
using CuePart = std::variant<CueTone, CueGap>;

using CueSet = std::set<Cue>;

// The parts of a cue at the base ("classic") values, in order. Each cue has
// its own contour so that they can be told apart, not only its own pitch.
std::span<const CuePart> cue_parts(Cue kind);

// The preset of that name; "classic" for a name that is not one of the five.
const CuePreset& cue_preset(std::string_view name);

// A part's length within a preset: max(20, base x factor, truncated).
int preset_duration_ms(int base_ms, double duration_factor);

// One tone or gap rendered as samples at SAMPLE_RATE_HZ.
Samples render_cue_part(const CuePart& part, const CuePreset& preset);

// The cached wave of a cue in a preset ("classic" for an unknown preset). All
// thirty waves are built on first use and never change afterwards, so any
// thread may read them.
std::span<const std::int16_t> cue_wave(Cue kind, std::string_view preset);

// The cues switched off: START and STOP only, never anything else.
CueSet silenced_cues(bool start_enabled, bool stop_enabled);

// The playing level for a volume setting: clamped to 0.0..1.0; a value that
// is not a number plays at the default, full level.
double cue_level(double volume);

// A copy of `wave` at `level` (each sample times the level, truncated toward
// zero). The cached wave is never changed.
Samples scaled_wave(std::span<const std::int16_t> wave, double level);

}  // namespace sorrelvox
