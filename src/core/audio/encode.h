#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "core/machine/audio_format.h"
#include "platform/file_ops.h"

namespace sorrelvox {

// Writing a clip failed; nothing is left at the target path.
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `samples` as a mono 16-bit FLAC file at `path` and returns `path`.
// Missing folders are created. The file appears whole or not at all, also
// across a power cut: it is written beside the target (name + ".tmp-" +
// process id), flushed to the disk, renamed over it, and the folder flushed.
// Throws EncodeError when the file cannot be written, std::invalid_argument
// for no samples at all (a FLAC stream needs at least one) or a sample rate
// that is not positive; nothing is written then.
std::filesystem::path encode_flac(std::span<const std::int16_t> samples,
                                  const std::filesystem::path& path,
                                  int sample_rate = SAMPLE_RATE_HZ);

// The same through the given file operations (a test's disk).
std::filesystem::path encode_flac(std::span<const std::int16_t> samples,
                                  const std::filesystem::path& path, int sample_rate,
                                  platform::FileOps& files);

// Samples of any other type are a caller's mistake, refused at compile time.
template <class Input>
requires(!std::convertible_to<const Input&, std::span<const std::int16_t>>) std::filesystem::path
    encode_flac(const Input&, const std::filesystem::path&, int = SAMPLE_RATE_HZ)
= delete;

// The temporary name a file is written under before it is renamed into place.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

}  // namespace sorrelvox
