#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

// Shared between the library owner, its streams and the helper threads that
// close them; a stream that outlives its owner keeps the state alive.
namespace sorrelvox::detail {

// How long any PortAudio call waits for another thread's call to finish.
inline constexpr std::chrono::milliseconds API_LOCK_TIMEOUT{3000};

// A lock taken with a time limit. Unlike std::timed_mutex it may be released
// by another thread than the one that took it, and the thread sanitizer
// understands its waits.
class TimedLock {
 public:
  bool try_lock_for(std::chrono::milliseconds timeout) {
    std::unique_lock guard(mutex_);
    if (!released_.wait_for(guard, timeout, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      held_ = false;
    }
    released_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

struct PortAudioState {
  // Serialises every call into PortAudio.
  TimedLock api;
  // Held by a running reload or a running microphone probe.
  TimedLock claim;
  std::atomic<bool> probe_flag{false};
  // Set when a stream could not be closed: a thread is stuck inside
  // PortAudio, so no further call may be made and the library is never
  // terminated.
  std::atomic<bool> wedged{false};

  // Guarded by `api`.
  bool initialised = false;
  // Counts terminations; a stream from an earlier generation is gone.
  unsigned generation = 0;
  int open_streams = 0;
};

// Holds the API lock for one scope. Throws PortAudioError when the library
// is stuck or another call did not finish within API_LOCK_TIMEOUT.
class ApiLock {
 public:
  explicit ApiLock(PortAudioState& state);
  ~ApiLock();
  ApiLock(const ApiLock&) = delete;
  ApiLock& operator=(const ApiLock&) = delete;

 private:
  PortAudioState& state_;
};

// PortAudio's text for an error, with the host API's text and code for a
// host error. Call with the API lock held.
std::string describe_portaudio_error(int code);

// Throws PortAudioError when the library is not initialised. Call with the
// API lock held.
void require_initialised(const PortAudioState& state);

}  // namespace sorrelvox::detail
