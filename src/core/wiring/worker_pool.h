#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sorrelvox {

inline constexpr std::size_t TRANSCRIPTION_WORKERS = 3;
inline constexpr const char* TRANSCRIPTION_THREAD_NAME = "sorrelvox-stt";

// The pool has been shut down and takes no more work.
class PoolClosed : public std::runtime_error {
 public:
  PoolClosed() : std::runtime_error("worker pool is shut down") {}
};

// A small fixed-size pool of named threads. Jobs start in submission order;
// a job that throws is logged and the worker goes on. Shutting down abandons
// the jobs still queued (their rows are found again at the next start) and
// waits for those already running.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t workers = TRANSCRIPTION_WORKERS,
                      std::string thread_name = TRANSCRIPTION_THREAD_NAME);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Returns at once; throws PoolClosed after shutdown().
  void submit(std::function<void()> job);
  // Idempotent. Answers how many queued jobs were abandoned.
  std::size_t shutdown();
  std::size_t queued() const;
  // Whether shutdown() has begun: from then on nothing queued will start.
  bool closed() const;
  std::size_t workers() const { return threads_.size(); }

 private:
  void work();

  std::string thread_name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace sorrelvox
