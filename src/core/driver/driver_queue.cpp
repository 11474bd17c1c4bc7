/*
 * Passes items between threads under one mutex: pushes append at the back and pops take from the
 * front, so arrival order holds, and an empty queue answers nullopt.
 */
#include "core/driver/driver_queue.h"

#include <utility>

namespace sorrelvox {

void DriverQueue::push(DriverItem item) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }
  arrived_.notify_one();
}

std::optional<DriverItem> DriverQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  DriverItem item = std::move(items_.front());
  items_.pop_front();
  return item;
}

std::optional<DriverItem> DriverQueue::pop_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wakeups and items pushed before the wait began.
  if (!arrived_.wait_for(lock, timeout, [this] { return !items_.empty(); })) return std::nullopt;
  DriverItem item = std::move(items_.front());
  items_.pop_front();
  return item;
}

std::size_t DriverQueue::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace sorrelvox
