/*
 * Hands a record, under one mutex, first to the file handler and then to the added handlers in the
 * order they were added. dispatch blocks for the mutex while dispatch_within polls it up to a time
 * limit; both end in deliver, which marks the thread so that a nested log call returns early.
 * Changes to the handlers take the same mutex and refresh an atomic flag that callers read without
 * locking. The clock and the crash file handle are separate atomics, outside that mutex.
 */
#include "log/dispatch.h"

#include <algorithm>
#include <thread>

#include "log/no_destructor.h"

namespace sorrelvox::log::detail {
namespace {

thread_local bool inside_dispatch = false;
std::atomic<platform::NativeFile> live_crash_file{platform::NO_FILE};

class DispatchScope {
 public:
  DispatchScope() noexcept { inside_dispatch = true; }
  ~DispatchScope() { inside_dispatch = false; }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;
};

}  // namespace

Dispatcher& Dispatcher::instance() {
  static NoDestructor<Dispatcher> dispatcher;
  return dispatcher.get();
}

// The caller must hold mutex_. The try block sits inside the per-handler lambda, so a handler that
// throws does not keep the record from those after it.
void Dispatcher::deliver(const Record& record) noexcept {
  DispatchScope scope;
  auto deliver_to = [&record](const std::shared_ptr<Handler>& handler) {
    try {
      if (handler && handler->accepts(record)) handler->emit(record);
    } catch (...) {
      // A failing handler must not take the log call (or its caller) down.
    }
  };
  deliver_to(file_handler_);
  for (const auto& handler : handlers_)
    deliver_to(handler);
}

void Dispatcher::dispatch(const Record& record) noexcept {
  if (inside_dispatch) return;  // a handler logging would deadlock
  std::lock_guard lock(mutex_);
  deliver(record);
}

bool Dispatcher::dispatch_within(const Record& record,
                                 std::chrono::milliseconds patience) noexcept {
  // A thread that owns a std::mutex must not call try_lock on it, so this test has to come before
  // the first attempt.
  if (inside_dispatch) return false;
  // Polling try_lock rather than a timed lock: sanitizers follow it.
  const auto give_up = std::chrono::steady_clock::now() + patience;
  std::unique_lock lock(mutex_, std::try_to_lock);
  while (!lock.owns_lock()) {
    // A patience of 0 gives one attempt and then false.
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  deliver(record);
  return true;
}

void Dispatcher::add(std::shared_ptr<Handler> handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
  update_active();
}

void Dispatcher::remove(const Handler* handler) {
  std::lock_guard lock(mutex_);
  std::erase_if(handlers_, [handler](const auto& h) { return h.get() == handler; });
  if (file_handler_.get() == handler) file_handler_.reset();
  update_active();
}

void Dispatcher::set_file_handler(std::shared_ptr<Handler> handler) {
  // Declared outside the locked block so that the old handler's reference is dropped after the
  // mutex is released: a destructor that logs would otherwise wait for a lock its own thread
  // holds.
  std::shared_ptr<Handler> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(file_handler_, std::move(handler));
    update_active();
  }
}

void Dispatcher::clear() {
  std::vector<std::shared_ptr<Handler>> previous;
  std::shared_ptr<Handler> previous_file;
  {
    std::lock_guard lock(mutex_);
    previous.swap(handlers_);
    previous_file.swap(file_handler_);
    update_active();
  }
}

// Call with mutex_ held, after the handlers have changed.
void Dispatcher::update_active() {
  active_.store(file_handler_ != nullptr || !handlers_.empty(), std::memory_order_release);
}

void Dispatcher::set_clock(const platform::Clock* clock) noexcept {
  clock_.store(clock);
}

const platform::Clock& Dispatcher::clock() const noexcept {
  const platform::Clock* clock = clock_.load();
  return clock != nullptr ? *clock : platform::system_clock();
}

void set_crash_file(platform::NativeFile file) noexcept {
  live_crash_file.store(file);
}

platform::NativeFile crash_file() noexcept {
  return live_crash_file.load();
}

void forget_crash_file(platform::NativeFile file) noexcept {
  // Test and clear are one atomic step, so a newer handle stored by another thread is not wiped.
  live_crash_file.compare_exchange_strong(file, platform::NO_FILE);
}

}  // namespace sorrelvox::log::detail
