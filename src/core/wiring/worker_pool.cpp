/*
 * Runs submitted jobs on a fixed set of threads that share one queue. A job joins at the back, one
 * worker is woken, takes it from the front and runs it with the lock released. The mutex guards
 * both the queue and closed_, which never returns to false.
 */
#include "core/wiring/worker_pool.h"

#include "log/log.h"

namespace sorrelvox {

WorkerPool::WorkerPool(std::size_t workers, std::string thread_name)
    : thread_name_(std::move(thread_name)) {
  if (workers == 0) throw std::invalid_argument("a worker pool needs at least one worker");
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i)
    threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  shutdown();
}

void WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // Tested under the lock that shutdown takes, so no job can enter the queue after it was
    // cleared.
    if (closed_) throw PoolClosed();
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

std::size_t WorkerPool::shutdown() {
  std::size_t abandoned = 0;
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      closed_ = true;
      abandoned = jobs_.size();
      jobs_.clear();
    }
  }
  wake_.notify_all();
  for (std::thread& t : threads_) {
    // A job may call shutdown itself; a thread cannot join itself, so that one is skipped.
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  return abandoned;
}

bool WorkerPool::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t WorkerPool::queued() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void WorkerPool::work() {
  log::set_thread_name(thread_name_);
  log::Logger& logger = log::get_logger("sorrelvox.wiring");
  for (;;) {
    // Declared inside the loop so that a finished job's captures are released before the next
    // wait.
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
      if (closed_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      logger.exception("worker job failed");
    }
  }
}

}  // namespace sorrelvox
