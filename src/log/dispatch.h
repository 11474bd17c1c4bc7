#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "log/record.h"
#include "platform/append_file.h"
#include "platform/clock.h"

namespace sorrelvox::log::detail {

// Hands records to the handlers, one record at a time for the whole process.
class Dispatcher {
 public:
  static Dispatcher& instance();

  // False while there is no handler: records then go nowhere.
  bool active() const noexcept { return active_.load(std::memory_order_acquire); }

  void dispatch(const Record& record) noexcept;
  // As dispatch, for a failing process: gives up (false) after waiting
  // `patience` for the lock, or at once when this thread already holds it.
  bool dispatch_within(const Record& record, std::chrono::milliseconds patience) noexcept;

  void add(std::shared_ptr<Handler> handler);
  void remove(const Handler* handler);
  // The one log file handler; a new one replaces the previous one.
  void set_file_handler(std::shared_ptr<Handler> handler);
  void clear();

  void set_clock(const platform::Clock* clock) noexcept;
  const platform::Clock& clock() const noexcept;

 private:
  void deliver(const Record& record) noexcept;
  void update_active();

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Handler>> handlers_;
  std::shared_ptr<Handler> file_handler_;
  std::atomic<bool> active_{false};
  std::atomic<const platform::Clock*> clock_{nullptr};
};

// The live log file's raw handle, for writing from a fault handler.
void set_crash_file(platform::NativeFile file) noexcept;
platform::NativeFile crash_file() noexcept;
// Clears the handle if it is still `file`.
void forget_crash_file(platform::NativeFile file) noexcept;

}  // namespace sorrelvox::log::detail
