/*
 * Reads a sound file back through libsndfile as 16-bit samples, so that tests can compare them
 * with what was encoded.
 */
#pragma once

#ifdef _WIN32
// Must precede sndfile.h, which declares sf_wchar_open only when this is defined.
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#endif

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorrelvox::audio_test {

// What libsndfile reads back from a sound file.
struct SoundFile {
  int format = 0;
  int channels = 0;
  int sample_rate = 0;
  // Interleaved when there are several channels: one value per channel for each frame.
  std::vector<std::int16_t> samples;
};

inline SoundFile read_sound_file(const std::filesystem::path& path) {
  SF_INFO info{};
#ifdef _WIN32
  SNDFILE* file = sf_wchar_open(path.c_str(), SFM_READ, &info);
#else
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
#endif
  if (file == nullptr)
    throw std::runtime_error(std::string("cannot read back: ") + sf_strerror(nullptr));
  SoundFile out{info.format, info.channels, info.samplerate,
                std::vector<std::int16_t>(static_cast<std::size_t>(info.frames * info.channels))};
  const sf_count_t read =
      sf_read_short(file, out.samples.data(), static_cast<sf_count_t>(out.samples.size()));
  sf_close(file);
  // A short read leaves a zeroed end, which must not pass for audio.
  out.samples.resize(static_cast<std::size_t>(read));
  return out;
}

}  // namespace sorrelvox::audio_test
