#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/hooks/snapshot.h"

namespace sorrelvox {

// The published reference to the current HookSnapshot.
//
// Writers (the driver, start-up) call publish() and current(); they share a
// mutex among themselves. The one reader, the hook thread, calls read(),
// which takes no lock, allocates nothing and makes no system call: it loads
// the current pointer, announces it in a hazard slot and checks it is still
// current. A writer frees a replaced snapshot only once the hazard slot no
// longer names it, so the reader never sees a snapshot freed under it and
// always sees one snapshot whole, old or new.
class HookSnapshotCell {
 public:
  // Holds the read snapshot for the guard's lifetime. At most one guard may
  // be alive at a time, on the reader thread.
  class ReadGuard {
   public:
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ~ReadGuard() { hazard_.store(nullptr, std::memory_order_release); }

    const HookSnapshot& operator*() const noexcept { return *snapshot_; }
    const HookSnapshot* operator->() const noexcept { return snapshot_; }
    const HookSnapshot& get() const noexcept { return *snapshot_; }

   private:
    friend class HookSnapshotCell;
    ReadGuard(std::atomic<const HookSnapshot*>& hazard, const HookSnapshot* snapshot) noexcept
        : hazard_(hazard), snapshot_(snapshot) {}
    std::atomic<const HookSnapshot*>& hazard_;
    const HookSnapshot* snapshot_;
  };

  // A null first snapshot reads as the default one.
  explicit HookSnapshotCell(std::shared_ptr<const HookSnapshot> first = nullptr);
  HookSnapshotCell(const HookSnapshotCell&) = delete;
  HookSnapshotCell& operator=(const HookSnapshotCell&) = delete;
  // The reader must be done (no guard alive) before the cell goes.
  ~HookSnapshotCell() = default;

  // Replaces the snapshot in one atomic step. Null publishes the default.
  void publish(std::shared_ptr<const HookSnapshot> next);
  // The current snapshot, for any thread but through the writers' mutex.
  std::shared_ptr<const HookSnapshot> current() const;
  // The reader's lock-free, allocation-free read.
  ReadGuard read() noexcept;

 private:
  std::atomic<const HookSnapshot*> current_{nullptr};
  std::atomic<const HookSnapshot*> hazard_{nullptr};
  mutable std::mutex writer_mutex_;
  std::shared_ptr<const HookSnapshot> owner_;
  std::vector<std::shared_ptr<const HookSnapshot>> retired_;
};

}  // namespace sorrelvox
