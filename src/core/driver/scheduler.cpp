/*
 * Keeps timers in a binary heap whose front is the next to fire, with an insertion counter
 * breaking ties.
 */
#include "core/driver/scheduler.h"

#include <algorithm>
#include <utility>

namespace sorrelvox {

bool Scheduler::fires_later(const Entry& a, const Entry& b) {
  if (a.when_ms != b.when_ms) return a.when_ms > b.when_ms;
  return a.order > b.order;
}

void Scheduler::at(std::int64_t when_ms, Job fn) {
  heap_.push_back(Entry{when_ms, counter_++, std::move(fn)});
  std::push_heap(heap_.begin(), heap_.end(), fires_later);
}

std::optional<std::int64_t> Scheduler::next_deadline() const {
  if (heap_.empty()) return std::nullopt;
  return heap_.front().when_ms;
}

// Jobs are handed back rather than run here, so one that calls at() cannot disturb the heap during
// this loop.
std::vector<Scheduler::Job> Scheduler::due(std::int64_t now_ms) {
  std::vector<Job> ready;
  while (!heap_.empty() && heap_.front().when_ms <= now_ms) {
    std::pop_heap(heap_.begin(), heap_.end(), fires_later);
    ready.push_back(std::move(heap_.back().fn));
    heap_.pop_back();
  }
  return ready;
}

}  // namespace sorrelvox
