#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log/record.h"

namespace sorrelvox::log {

// A record as a test sees it, after the redaction filter.
struct CapturedRecord {
  Level level;
  std::string logger;
  std::string message;  // arguments filled in
  std::string thread;
  std::optional<Failure> failure;
};

// Keeps records in memory, behind the same redaction filter as the log file.
class CaptureHandler final : public Handler {
 public:
  CaptureHandler();
  void emit(const Record& record) override;

  std::vector<CapturedRecord> records() const;
  std::vector<std::string> messages() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

// For tests: captures every record at `level` and above while it lives,
// without a log file, and restores the root level afterwards.
class ScopedCapture {
 public:
  explicit ScopedCapture(Level level = Level::DEBUG);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<CapturedRecord> records() const { return handler_->records(); }
  std::vector<std::string> messages() const { return handler_->messages(); }
  void clear() { handler_->clear(); }

 private:
  std::shared_ptr<CaptureHandler> handler_;
  std::optional<Level> previous_level_;
};

}  // namespace sorrelvox::log
