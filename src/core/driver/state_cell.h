#pragma once

#include <memory>
#include <mutex>

#include "core/machine/states.h"

namespace sorrelvox {

// The current machine state as other threads see it: one reference to an
// immutable record, replaced whole, so a reader gets the old state or the
// new one and never a mix. The lock guards only the copy of the reference
// (no allocation, no call, nothing that can wait); the hook path never reads
// it. libstdc++ 12's std::atomic<std::shared_ptr> releases its internal lock
// with relaxed ordering on load, which leaves a real race between a reader
// and the next writer, so it is not used here.
class StateCell {
 public:
  explicit StateCell(std::shared_ptr<const State> first) : current_(std::move(first)) {}
  StateCell(const StateCell&) = delete;
  StateCell& operator=(const StateCell&) = delete;

  std::shared_ptr<const State> load() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

  void store(std::shared_ptr<const State> next) {
    {
      std::lock_guard lock(mutex_);
      current_.swap(next);
    }
    // The replaced state, if this was its last reference, is freed here,
    // outside the lock.
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const State> current_;
};

}  // namespace sorrelvox
