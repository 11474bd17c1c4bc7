#pragma once

#include <cstdint>
#include <vector>

namespace sorrelvox {

// The one audio format of the whole system, from the microphone through
// trimming to the stored FLAC file: 16000 samples per second, one channel,
// signed 16-bit.
inline constexpr int SAMPLE_RATE_HZ = 16000;
inline constexpr int CHANNEL_COUNT = 1;
inline constexpr double FULL_SCALE = 32767.0;

using Samples = std::vector<std::int16_t>;

}  // namespace sorrelvox
