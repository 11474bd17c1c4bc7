#include "core/hooks/snapshot_cell.h"

#include <algorithm>
#include <utility>

namespace sorrelvox {

namespace {

std::shared_ptr<const HookSnapshot> or_default(std::shared_ptr<const HookSnapshot> snapshot) {
  if (snapshot) return snapshot;
  return std::make_shared<const HookSnapshot>();
}

}  // namespace

HookSnapshotCell::HookSnapshotCell(std::shared_ptr<const HookSnapshot> first)
    : owner_(or_default(std::move(first))) {
  current_.store(owner_.get(), std::memory_order_seq_cst);
  retired_.reserve(4);
}

void HookSnapshotCell::publish(std::shared_ptr<const HookSnapshot> next) {
  next = or_default(std::move(next));
  std::lock_guard lock(writer_mutex_);
  retired_.push_back(std::exchange(owner_, std::move(next)));
  current_.store(owner_.get(), std::memory_order_seq_cst);
  // Whatever the reader announced after the store above is the new pointer
  // or a stale one it will reject, so only the announced one must be kept.
  const HookSnapshot* in_use = hazard_.load(std::memory_order_seq_cst);
  std::erase_if(retired_, [in_use](const auto& old) { return old.get() != in_use; });
}

std::shared_ptr<const HookSnapshot> HookSnapshotCell::current() const {
  std::lock_guard lock(writer_mutex_);
  return owner_;
}

HookSnapshotCell::ReadGuard HookSnapshotCell::read() noexcept {
  const HookSnapshot* snapshot = current_.load(std::memory_order_seq_cst);
  for (;;) {
    hazard_.store(snapshot, std::memory_order_seq_cst);
    const HookSnapshot* again = current_.load(std::memory_order_seq_cst);
    if (again == snapshot) break;
    snapshot = again;
  }
  return ReadGuard(hazard_, snapshot);
}

}  // namespace sorrelvox
