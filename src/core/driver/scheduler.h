#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sorrelvox {

// Timers as data on the monotonic clock, touched by the driver thread only.
// Entries due at the same millisecond fire in the order they were added.
// There is no cancellation: every timer re-checks, when it fires, whether its
// reason still holds, so a stale timer does nothing.
class Scheduler {
 public:
  using Job = std::function<void()>;

  void at(std::int64_t when_ms, Job fn);
  // The earliest due time, nullopt when nothing is scheduled.
  std::optional<std::int64_t> next_deadline() const;
  // Removes and returns, in firing order, every entry due at or before `now_ms`.
  std::vector<Job> due(std::int64_t now_ms);
  std::size_t size() const { return heap_.size(); }

 private:
  struct Entry {
    std::int64_t when_ms;
    std::uint64_t order;
    Job fn;
  };
  // Heap order: the entry that fires first is the greatest.
  static bool fires_later(const Entry& a, const Entry& b);

  std::vector<Entry> heap_;
  std::uint64_t counter_ = 0;
};

}  // namespace sorrelvox
