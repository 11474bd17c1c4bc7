/*
 * Copies log records into a list guarded by a mutex, so a test can read them while other threads
 * still log. A scoped capture lowers or raises the root level, registers its handler, and undoes
 * both when it ends.
 */
#include "support/log/capture.h"

namespace sorrelvox::log {

CaptureHandler::CaptureHandler() {
  add_filter(std::make_shared<RedactionFilter>());
}

void CaptureHandler::emit(const Record& record) {
  // Built before the lock is taken, so filling in the text does not hold up other threads. The
  // strings are owned copies that outlive the record.
  CapturedRecord captured{record.level, std::string(record.logger), record.text(),
                          std::string(record.thread), std::nullopt};
  if (record.failure != nullptr) captured.failure = *record.failure;
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(captured));
}

std::vector<CapturedRecord> CaptureHandler::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> CaptureHandler::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(records_.size());
  for (const auto& record : records_)
    out.push_back(record.message);
  return out;
}

void CaptureHandler::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

ScopedCapture::ScopedCapture(Level level)
    : handler_(std::make_shared<CaptureHandler>()), previous_level_(root_logger().level()) {
  // The initializer list has already saved the previous level; reading it after this line would
  // save the new one.
  root_logger().set_level(level);
  add_handler(handler_);
}

ScopedCapture::~ScopedCapture() {
  remove_handler(handler_.get());
  root_logger().set_level(previous_level_);
}

}  // namespace sorrelvox::log
