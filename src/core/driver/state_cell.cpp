#include "core/driver/state_cell.h"

#include <functional>
#include <thread>
#include <utility>

namespace sorrelvox {

StateCell::StateCell(std::shared_ptr<const State> first)
    : owner_(std::make_unique<Record>(Record{std::move(first)})) {
  current_.store(owner_.get(), std::memory_order_seq_cst);
  retired_.reserve(4);
}

StateCell::Slot& StateCell::claim_slot() const noexcept {
  // Threads start at different slots, so readers rarely meet.
  static thread_local const std::size_t start =
      std::hash<std::thread::id>{}(std::this_thread::get_id()) % READER_SLOTS;
  for (;;) {
    for (std::size_t i = 0; i < READER_SLOTS; ++i) {
      Slot& slot = slots_[(start + i) % READER_SLOTS];
      if (!slot.claimed.load(std::memory_order_relaxed) &&
          !slot.claimed.exchange(true, std::memory_order_acquire)) {
        return slot;
      }
    }
    std::this_thread::yield();
  }
}

std::shared_ptr<const State> StateCell::load() const noexcept {
  Slot& slot = claim_slot();
  const Record* record = current_.load(std::memory_order_seq_cst);
  for (;;) {
    slot.hazard.store(record, std::memory_order_seq_cst);
    const Record* again = current_.load(std::memory_order_seq_cst);
    if (again == record) break;
    record = again;
  }
  // Announced and still current after the announcement: no writer frees it
  // until the slot is cleared.
  std::shared_ptr<const State> copy = record->state;
  slot.hazard.store(nullptr, std::memory_order_release);
  slot.claimed.store(false, std::memory_order_release);
  return copy;
}

bool StateCell::announced(const Record* record) const noexcept {
  for (const Slot& slot : slots_) {
    if (slot.hazard.load(std::memory_order_seq_cst) == record) return true;
  }
  return false;
}

void StateCell::store(std::shared_ptr<const State> next) {
  auto record = std::make_unique<Record>(Record{std::move(next)});
  std::vector<std::unique_ptr<Record>> freed;
  {
    std::lock_guard lock(writer_mutex_);
    current_.store(record.get(), std::memory_order_seq_cst);
    retired_.push_back(std::exchange(owner_, std::move(record)));
    // A reader that announces a record after the store above either finds
    // the new one current or rejects what it announced, so only the records
    // named now must be kept.
    for (auto& old : retired_) {
      if (!announced(old.get())) freed.push_back(std::move(old));
    }
    std::erase(retired_, nullptr);
  }
  // The replaced states, where these were their last references, are freed
  // here, outside the lock.
}

}  // namespace sorrelvox
