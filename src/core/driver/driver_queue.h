#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

#include "core/machine/events.h"

namespace sorrelvox {

// A plain callable that rides the event FIFO onto the driver thread. It never
// reaches the machine.
struct ServiceJob {
  std::function<void()> fn;
};

using DriverItem = std::variant<Event, ServiceJob>;

// The driver's one unbounded FIFO of machine events and service jobs, so
// both are serialised in arrival order. Any thread may push; producers never
// wait for the consumer. The hand-off through the queue's mutex orders
// everything a producer wrote before pushing ahead of the consumer's reads.
class DriverQueue {
 public:
  void push(DriverItem item);
  // The oldest item, without waiting.
  std::optional<DriverItem> try_pop();
  // The oldest item, waiting at most `timeout` for one to arrive.
  std::optional<DriverItem> pop_for(std::chrono::milliseconds timeout);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<DriverItem> items_;
};

}  // namespace sorrelvox
