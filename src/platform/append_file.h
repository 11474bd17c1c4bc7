#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace sorrelvox::platform {

// A raw handle of an open append-only file, for writing from a fault handler.
using NativeFile = std::intptr_t;
inline constexpr NativeFile NO_FILE = -1;

// Writes all bytes at the end of the file. Async-signal-safe; false on failure.
bool append_raw(NativeFile file, const char* data, std::size_t size) noexcept;

// A file opened for appending (created when missing). Every append lands at
// the end of the file as one write, so whole lines from several writers never
// interleave. One thread at a time per object (the log's handler serialises
// its writers); `append` never throws and answers false when the write
// failed, leaving `size` as it was.
class AppendFile {
 public:
  // Throws std::filesystem::filesystem_error when the file cannot be opened.
  explicit AppendFile(const std::filesystem::path& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool append(std::string_view data) noexcept {
    const bool ok = append_raw(file_, data.data(), data.size());
    if (ok) size_ += data.size();
    return ok;
  }
  // Bytes in the file: its size when opened plus what this object appended.
  std::uintmax_t size() const noexcept { return size_; }
  NativeFile native() const noexcept { return file_; }

 private:
  NativeFile file_ = NO_FILE;
  std::uintmax_t size_ = 0;
};

}  // namespace sorrelvox::platform
