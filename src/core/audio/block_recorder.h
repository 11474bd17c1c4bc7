#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "core/machine/audio_format.h"

namespace sorrelvox {

// Storage is taken ahead for this much audio, so the audio thread does not
// allocate during an ordinary dictation.
inline constexpr int RECORDER_RESERVE_SECONDS = 30;

// The recorded blocks of one capture session. The audio thread appends; the
// session's owner takes the result. A short lock guards the block list and
// nothing else; the start notification runs outside it.
class BlockRecorder {
 public:
  explicit BlockRecorder(std::function<void()> on_started,
                         std::size_t reserve_samples = static_cast<std::size_t>(SAMPLE_RATE_HZ) *
                                                       RECORDER_RESERVE_SECONDS);

  // Audio thread: copies the block and, on the first non-empty block, calls
  // the start notification exactly once. Never throws, never logs.
  void append(std::span<const std::int16_t> block) noexcept;

  // Every sample recorded so far, in arrival order; the recorder is empty
  // afterwards.
  Samples take_all();
  void clear();

  bool started() const noexcept { return started_; }
  // Waits at most `timeout` for the first block; true when it has arrived.
  bool wait_started(std::chrono::milliseconds timeout);
  std::size_t sample_count() const;
  // Whether the start notification threw (it is then swallowed: the audio
  // thread belongs to the audio library).
  bool start_notification_failed() const noexcept { return notification_failed_; }
  // Whether samples had to be dropped because memory ran out.
  bool dropped_samples() const noexcept { return dropped_; }

 private:
  // One second per chunk: large enough that appends rarely change chunks,
  // small enough that a new chunk is a cheap allocation.
  static constexpr std::size_t CHUNK_SAMPLES = SAMPLE_RATE_HZ;

  void append_locked(std::span<const std::int16_t> block);
  Samples& writable_chunk();

  const std::function<void()> on_started_;
  mutable std::mutex mutex_;
  std::condition_variable started_changed_;
  std::vector<Samples> chunks_;  // filled, in order; the last one may have room
  std::vector<Samples> spare_;   // reserved, empty
  std::size_t count_ = 0;
  std::atomic<bool> started_{false};
  std::atomic<bool> notification_failed_{false};
  std::atomic<bool> dropped_{false};
};

}  // namespace sorrelvox
