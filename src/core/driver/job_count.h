#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace sorrelvox {

// Counts the jobs the driver has handed to the transcription pool and that
// have neither finished nor been dropped. Each job carries a ticket; the
// ticket goes when the pool lets go of the job, whether it ran or was
// cancelled. Any thread may call every member; the count outlives the
// driver for as long as a ticket does.
class JobCount : public std::enable_shared_from_this<JobCount> {
 public:
  // `job` with a ticket of this count attached.
  std::function<void()> track(std::function<void()> job);

  std::size_t outstanding() const;
  // Returns once no ticket is left.
  void wait_idle() const;

 private:
  struct Ticket;
  void release() noexcept;

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  std::size_t outstanding_ = 0;
};

}  // namespace sorrelvox
