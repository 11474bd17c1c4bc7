#include "core/audio/encode.h"

#ifdef _WIN32
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#endif

#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "platform/atomic_file.h"

namespace sorrelvox {

namespace {

namespace fs = std::filesystem;

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

SndfileHandle open_for_writing(const fs::path& path, SF_INFO& info) {
#ifdef _WIN32
  // The ANSI entry point cannot name every folder a user may have.
  return SndfileHandle(sf_wchar_open(path.c_str(), SFM_WRITE, &info));
#else
  return SndfileHandle(sf_open(path.c_str(), SFM_WRITE, &info));
#endif
}

void write_all(SNDFILE* file, std::span<const std::int16_t> samples) {
  // sf_write_short takes a count of its own type; write in bounded pieces.
  constexpr std::size_t CHUNK = 1 << 20;
  for (std::size_t done = 0; done < samples.size();) {
    const std::size_t count = std::min(CHUNK, samples.size() - done);
    const sf_count_t written =
        sf_write_short(file, samples.data() + done, static_cast<sf_count_t>(count));
    if (written != static_cast<sf_count_t>(count)) {
      throw EncodeError(std::string("cannot write FLAC samples: ") + sf_strerror(file));
    }
    done += count;
  }
}

void write_flac(std::span<const std::int16_t> samples, const fs::path& path, int sample_rate) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = CHANNEL_COUNT;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SndfileHandle file = open_for_writing(path, info);
  if (!file) throw EncodeError(std::string("cannot create FLAC file: ") + sf_strerror(nullptr));
  write_all(file.get(), samples);
  // Closing finishes the stream header; its failure means a broken file.
  const int closed = sf_close(file.release());
  if (closed != 0)
    throw EncodeError(std::string("cannot finish FLAC file: ") + sf_error_number(closed));
}

void create_parent(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return;
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) throw EncodeError("cannot create folder for the clip: " + error.message());
}

}  // namespace

fs::path temporary_path_for(const fs::path& target) {
  return platform::atomic_temp_path(target);
}

fs::path encode_flac(std::span<const std::int16_t> samples, const fs::path& path, int sample_rate) {
  if (sample_rate <= 0) throw std::invalid_argument("sample rate must be positive");
  // libsndfile writes a FLAC header only with the first samples; without any
  // the file would be empty and unreadable.
  if (samples.empty()) throw std::invalid_argument("there are no samples to encode");
  create_parent(path);
  const fs::path temporary = temporary_path_for(path);
  try {
    write_flac(samples, temporary, sample_rate);
    fs::rename(temporary, path);
  } catch (const fs::filesystem_error& error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw EncodeError("cannot move the clip into place: " + error.code().message());
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
  return path;
}

}  // namespace sorrelvox
