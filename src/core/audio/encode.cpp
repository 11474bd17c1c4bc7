#include "core/audio/encode.h"

#ifdef _WIN32
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#endif

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"

namespace sorrelvox {

namespace {

namespace fs = std::filesystem;

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// The encoded stream, kept in memory so that it goes to the disk through the
// durable replacement like every other file the program relies on.
// libsndfile seeks back to finish the stream header when it closes.
struct MemoryFile {
  std::string bytes;
  sf_count_t position = 0;

  static MemoryFile& of(void* self) { return *static_cast<MemoryFile*>(self); }

  static sf_count_t length(void* self) { return static_cast<sf_count_t>(of(self).bytes.size()); }
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    MemoryFile& file = of(self);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file.position;
    if (whence == SEEK_END) base = static_cast<sf_count_t>(file.bytes.size());
    if (base + offset < 0) return -1;
    file.position = base + offset;
    return file.position;
  }
  static sf_count_t read(void* out, sf_count_t count, void* self) {
    MemoryFile& file = of(self);
    const auto size = static_cast<sf_count_t>(file.bytes.size());
    const sf_count_t available = std::max<sf_count_t>(0, std::min(count, size - file.position));
    std::memcpy(out, file.bytes.data() + file.position, static_cast<std::size_t>(available));
    file.position += available;
    return available;
  }
  static sf_count_t write(const void* in, sf_count_t count, void* self) {
    MemoryFile& file = of(self);
    try {
      const auto end = static_cast<std::size_t>(file.position + count);
      if (end > file.bytes.size()) file.bytes.resize(end);
    } catch (...) {
      return 0;  // libsndfile reports the short write
    }
    std::memcpy(file.bytes.data() + file.position, in, static_cast<std::size_t>(count));
    file.position += count;
    return count;
  }
  static sf_count_t tell(void* self) { return of(self).position; }
};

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

std::string flac_bytes(std::span<const std::int16_t> samples, int sample_rate) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = CHANNEL_COUNT;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SF_VIRTUAL_IO io{&MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write,
                   &MemoryFile::tell};
  MemoryFile memory;
  SndfileHandle file(sf_open_virtual(&io, SFM_WRITE, &info, &memory));
  if (!file) throw EncodeError(std::string("cannot start a FLAC stream: ") + sf_strerror(nullptr));
  write_all(file.get(), samples);
  // Closing finishes the stream header; its failure means a broken file.
  const int closed = sf_close(file.release());
  if (closed != 0)
    throw EncodeError(std::string("cannot finish FLAC stream: ") + sf_error_number(closed));
  return std::move(memory.bytes);
}

}  // namespace

fs::path temporary_path_for(const fs::path& target) {
  return platform::atomic_temp_path(target);
}

fs::path encode_flac(std::span<const std::int16_t> samples, const fs::path& path, int sample_rate) {
  return encode_flac(samples, path, sample_rate, platform::system_file_ops());
}

fs::path encode_flac(std::span<const std::int16_t> samples, const fs::path& path, int sample_rate,
                     platform::FileOps& files) {
  if (sample_rate <= 0) throw std::invalid_argument("sample rate must be positive");
  // libsndfile writes a FLAC header only with the first samples; without any
  // the file would be empty and unreadable.
  if (samples.empty()) throw std::invalid_argument("there are no samples to encode");
  const std::string bytes = flac_bytes(samples, sample_rate);
  try {
    // Flushed before the rename and the folder after it: the history row
    // that names this clip is committed with a flush too, so after a power
    // cut the row never outlives the clip's bytes.
    platform::replace_file_atomically(path, bytes, files);
  } catch (const fs::filesystem_error& error) {
    throw EncodeError("cannot write the clip: " + error.code().message());
  }
  return path;
}

}  // namespace sorrelvox
