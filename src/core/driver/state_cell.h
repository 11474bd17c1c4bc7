#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "core/machine/states.h"

namespace sorrelvox {

// The current machine state as other threads see it: one reference to an
// immutable record, replaced whole, so a reader gets the old state or the
// new one and never a mix.
//
// Thread rules: store() is the driver's (any one thread at a time; writers
// share a mutex); load() is for any thread and takes no lock: it announces
// the record it is about to copy in a hazard slot of its own, checks that it
// is still current and copies the reference. A writer frees a replaced
// record only once no slot names it. load() never fails and allocates
// nothing; store() allocates one small record (std::bad_alloc is its only
// failure, and the cell is then unchanged). With more than READER_SLOTS readers inside load() at
// the same instant, the extra ones wait for a slot (each slot is held for a few instructions).
// libstdc++ 12's std::atomic<std::shared_ptr> releases its internal lock with relaxed ordering on
// load, a real race between a reader and the next writer, so it is not used; this is the scheme of
// HookSnapshotCell with one slot per concurrent reader.
//
// Every reader must be done before the cell is destroyed.
class StateCell {
 public:
  static constexpr std::size_t READER_SLOTS = 16;

  explicit StateCell(std::shared_ptr<const State> first);
  StateCell(const StateCell&) = delete;
  StateCell& operator=(const StateCell&) = delete;
  ~StateCell() = default;

  std::shared_ptr<const State> load() const noexcept;
  void store(std::shared_ptr<const State> next);

 private:
  struct Record {
    std::shared_ptr<const State> state;
  };
  struct alignas(64) Slot {
    std::atomic<bool> claimed{false};
    std::atomic<const Record*> hazard{nullptr};
  };

  Slot& claim_slot() const noexcept;
  bool announced(const Record* record) const noexcept;

  mutable std::array<Slot, READER_SLOTS> slots_;
  std::atomic<const Record*> current_{nullptr};
  std::mutex writer_mutex_;
  std::unique_ptr<Record> owner_;
  std::vector<std::unique_ptr<Record>> retired_;
};

}  // namespace sorrelvox
