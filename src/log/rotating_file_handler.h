#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "log/record.h"
#include "platform/append_file.h"

namespace sorrelvox::log {

// Appends formatted records to a file and rotates it: before a record would
// take the file to `max_bytes`, "name.4" moves to "name.5" (replacing it),
// and so on down to the live file, which becomes "name.1"; a new live file
// starts. At most `backup_count` old files are kept.
class RotatingFileHandler final : public Handler {
 public:
  // Opens (creates) the live file; throws std::filesystem::filesystem_error.
  explicit RotatingFileHandler(std::filesystem::path file,
                               std::uintmax_t max_bytes = LOG_ROTATION_BYTES,
                               int backup_count = LOG_ROTATION_COUNT);
  ~RotatingFileHandler() override;
  RotatingFileHandler(const RotatingFileHandler&) = delete;
  RotatingFileHandler& operator=(const RotatingFileHandler&) = delete;

  void emit(const Record& record) override;

  const std::filesystem::path& file() const noexcept { return path_; }

 private:
  bool should_rotate(std::size_t incoming) const noexcept;
  void rotate() noexcept;
  void open() noexcept;
  void close() noexcept;
  std::filesystem::path numbered(int index) const;

  std::filesystem::path path_;
  std::uintmax_t max_bytes_;
  int backup_count_;
  std::unique_ptr<platform::AppendFile> file_;
};

}  // namespace sorrelvox::log
