#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace sorrelvox::ipc {

// The frames waiting for one connection's writer. Senders never wait: a full
// queue refuses. The end marker always gets in, pushing out the oldest
// frames when it must, and the writer stops at it.
class OutboundQueue {
 public:
  explicit OutboundQueue(std::size_t capacity) : capacity_(capacity) {}

  // False, and nothing queued, when `capacity` frames are waiting already.
  bool try_push(std::string frame);
  // Queues the end marker, dropping the oldest frames until it fits.
  void close();
  // The next frame, waiting for one; nullopt at the end marker.
  std::optional<std::string> pop();
  // Frames waiting now.
  std::size_t size() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::optional<std::string>> items_;
};

}  // namespace sorrelvox::ipc
