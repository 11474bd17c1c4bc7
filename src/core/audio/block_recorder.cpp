/*
 * Collects audio blocks from a real-time callback into fixed-size chunks and joins them into one
 * buffer on request. The constructor allocates chunks ahead, append() fills them under the mutex,
 * and take_all() and clear() empty them under the same mutex. Neither resets the started flag, so
 * the start notification cannot fire a second time after the samples were taken.
 */
#include "core/audio/block_recorder.h"

#include <algorithm>
#include <new>

namespace sorrelvox {

namespace {
// Room in the chunk list itself for ten minutes of audio.
constexpr std::size_t CHUNK_LIST_RESERVE = 600;
}  // namespace

BlockRecorder::BlockRecorder(std::function<void()> on_started, std::size_t reserve_samples)
    : on_started_(std::move(on_started)) {
  // Rounded up to whole chunks: at 16 kHz, 480,000 samples give 30 chunks and 480,001 give 31.
  const std::size_t reserved_chunks = (reserve_samples + CHUNK_SAMPLES - 1) / CHUNK_SAMPLES;
  chunks_.reserve(std::max(CHUNK_LIST_RESERVE, reserved_chunks));
  spare_.resize(reserved_chunks);
  for (Samples& chunk : spare_)
    chunk.reserve(CHUNK_SAMPLES);
}

Samples& BlockRecorder::writable_chunk() {
  if (chunks_.empty() || chunks_.back().size() == CHUNK_SAMPLES) {
    if (!spare_.empty()) {
      chunks_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    } else {
      chunks_.emplace_back().reserve(CHUNK_SAMPLES);
    }
  }
  return chunks_.back();
}

void BlockRecorder::append_locked(std::span<const std::int16_t> block) {
  while (!block.empty()) {
    Samples& chunk = writable_chunk();
    // A block may straddle chunks: with 15,900 samples in the last chunk, 300 new ones split into
    // 100 and 200.
    const std::size_t room = CHUNK_SAMPLES - chunk.size();
    const std::size_t take = std::min(room, block.size());
    chunk.insert(chunk.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    count_ += take;
    block = block.subspan(take);
  }
}

void BlockRecorder::append(std::span<const std::int16_t> block) noexcept {
  if (block.empty()) return;
  bool first = false;
  {
    std::lock_guard guard(mutex_);
    try {
      append_locked(block);
    } catch (const std::bad_alloc&) {
      // count_ grows only after an insert succeeds, so pieces stored before the failure stay and
      // are counted correctly.
      dropped_ = true;
    }
    if (!started_) {
      started_ = true;
      first = true;
    }
  }
  if (!first) return;
  started_changed_.notify_all();
  if (!on_started_) return;
  try {
    on_started_();
  } catch (...) {
    notification_failed_ = true;
  }
}

Samples BlockRecorder::take_all() {
  std::lock_guard guard(mutex_);
  Samples out;
  // Reserved before anything is cleared: if this allocation throws, the recording is still there.
  out.reserve(count_);
  for (const Samples& chunk : chunks_)
    out.insert(out.end(), chunk.begin(), chunk.end());
  chunks_.clear();
  count_ = 0;
  return out;
}

void BlockRecorder::clear() {
  std::lock_guard guard(mutex_);
  chunks_.clear();
  count_ = 0;
}

bool BlockRecorder::wait_started(std::chrono::milliseconds timeout) {
  std::unique_lock guard(mutex_);
  return started_changed_.wait_for(guard, timeout, [this] { return started_.load(); });
}

std::size_t BlockRecorder::sample_count() const {
  std::lock_guard guard(mutex_);
  return count_;
}

}  // namespace sorrelvox
