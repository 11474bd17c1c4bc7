/*
 * Ties an outstanding-job counter to the lifetime of a shared ticket captured in each wrapped job,
 * so the count falls when the last copy of the wrapper is destroyed.
 */
#include "core/driver/job_count.h"

#include <utility>

namespace sorrelvox {

struct JobCount::Ticket {
  explicit Ticket(std::shared_ptr<JobCount> owner) : count(std::move(owner)) {}
  ~Ticket() { count->release(); }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  std::shared_ptr<JobCount> count;
};

std::function<void()> JobCount::track(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    ++outstanding_;
  }
  auto ticket = std::make_shared<Ticket>(shared_from_this());
  // std::function needs a copyable callable, hence the shared ticket: however often the wrapper is
  // copied, release() runs once.
  return [ticket = std::move(ticket), job = std::move(job)] { job(); };
}

std::size_t JobCount::outstanding() const {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

void JobCount::wait_idle() const {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return outstanding_ == 0; });
}

void JobCount::release() noexcept {
  std::lock_guard lock(mutex_);
  if (--outstanding_ == 0) idle_.notify_all();
}

}  // namespace sorrelvox
