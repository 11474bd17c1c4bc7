/*
 * Hands frames from sending threads to one writer under a mutex, with an empty optional as the end
 * marker.
 */
#include "core/ipc/outbound_queue.h"

namespace sorrelvox::ipc {

bool OutboundQueue::try_push(std::string frame) {
  {
    const std::lock_guard lock(mutex_);
    if (items_.size() >= capacity_) return false;
    items_.emplace_back(std::move(frame));
  }
  // Notified after the lock is released, so the woken writer need not wait for it.
  ready_.notify_one();
  return true;
}

void OutboundQueue::close() {
  {
    const std::lock_guard lock(mutex_);
    // The empty test ends the loop even when the capacity is 0.
    while (!items_.empty() && items_.size() >= capacity_)
      items_.pop_front();
    items_.emplace_back(std::nullopt);
  }
  ready_.notify_one();
}

std::optional<std::string> OutboundQueue::pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !items_.empty(); });
  std::optional<std::string> item = std::move(items_.front());
  items_.pop_front();
  return item;
}

std::size_t OutboundQueue::size() const {
  const std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace sorrelvox::ipc
