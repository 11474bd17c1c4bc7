#pragma once

#include <sndfile.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace sorrelvox::audio_test {

// A temporary folder removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "sorrelvox-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// What libsndfile reads back from a sound file.
struct SoundFile {
  int format = 0;
  int channels = 0;
  int sample_rate = 0;
  std::vector<std::int16_t> samples;
};

inline SoundFile read_sound_file(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr)
    throw std::runtime_error(std::string("cannot read back: ") + sf_strerror(nullptr));
  SoundFile out{info.format, info.channels, info.samplerate,
                std::vector<std::int16_t>(static_cast<std::size_t>(info.frames * info.channels))};
  const sf_count_t read =
      sf_read_short(file, out.samples.data(), static_cast<sf_count_t>(out.samples.size()));
  sf_close(file);
  out.samples.resize(static_cast<std::size_t>(read));
  return out;
}

}  // namespace sorrelvox::audio_test
