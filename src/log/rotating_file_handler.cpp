#include "log/rotating_file_handler.h"

#include <string>
#include <system_error>

#include "log/dispatch.h"

namespace sorrelvox::log {

RotatingFileHandler::RotatingFileHandler(std::filesystem::path file, std::uintmax_t max_bytes,
                                         int backup_count)
    : path_(std::move(file)), max_bytes_(max_bytes), backup_count_(backup_count) {
  file_ = std::make_unique<platform::AppendFile>(path_);
  detail::set_crash_file(file_->native());
}

RotatingFileHandler::~RotatingFileHandler() {
  close();
}

void RotatingFileHandler::emit(const Record& record) {
  const std::string text = format_record(record);
  if (should_rotate(text.size())) rotate();
  if (!file_) open();
  if (file_) file_->append(text);
}

bool RotatingFileHandler::should_rotate(std::size_t incoming) const noexcept {
  if (!file_ || backup_count_ <= 0) return false;
  const std::uintmax_t size = file_->size();
  // An empty live file takes even an oversized record: rotating it would
  // only push real history out with empty files.
  return size > 0 && size + incoming >= max_bytes_;
}

std::filesystem::path RotatingFileHandler::numbered(int index) const {
  std::filesystem::path name = path_;
  name += "." + std::to_string(index);
  return name;
}

void RotatingFileHandler::rotate() noexcept {
  close();
  try {
    std::error_code ignored;
    for (int index = backup_count_ - 1; index >= 1; --index) {
      const auto from = numbered(index);
      if (!std::filesystem::exists(from, ignored)) continue;
      const auto to = numbered(index + 1);
      std::filesystem::remove(to, ignored);
      std::filesystem::rename(from, to, ignored);
    }
    const auto first = numbered(1);
    std::filesystem::remove(first, ignored);
    // If the live file cannot move (another program holds it), writing goes
    // on at its end and the next record tries again.
    std::filesystem::rename(path_, first, ignored);
  } catch (...) {
    // Path arithmetic can only fail on allocation; keep logging regardless.
  }
  open();
}

void RotatingFileHandler::open() noexcept {
  try {
    file_ = std::make_unique<platform::AppendFile>(path_);
    detail::set_crash_file(file_->native());
  } catch (...) {
    file_.reset();  // records are dropped until the file can be opened again
  }
}

void RotatingFileHandler::close() noexcept {
  if (!file_) return;
  detail::forget_crash_file(file_->native());
  file_.reset();
}

}  // namespace sorrelvox::log
