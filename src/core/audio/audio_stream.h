#pragma once

#include <portaudio.h>

#include <chrono>
#include <memory>

#include "core/audio/portaudio_library.h"
#include "core/machine/audio_format.h"

namespace sorrelvox {

// What to open: one device, one direction, 16-bit samples, the library's
// default block size.
struct StreamRequest {
  int device = -1;
  bool input = true;
  int sample_rate = SAMPLE_RATE_HZ;
  int channels = CHANNEL_COUNT;
  double suggested_latency_s = 0.0;
  PaStreamCallback* callback = nullptr;
  // The callback's user data. The stream keeps it alive until PortAudio has
  // let go of the stream, even when closing outlives the owner.
  std::shared_ptr<void> context;
  PaStreamFinishedCallback* on_finished = nullptr;
};

enum class CloseMode {
  STOP,   // let queued buffers finish
  ABORT,  // drop them at once
};

// An open PortAudio stream; closing it is bounded in time. Used by one thread
// at a time.
class AudioStream {
 public:
  AudioStream() = default;
  AudioStream(AudioStream&& other) noexcept;
  AudioStream& operator=(AudioStream&& other) noexcept;
  ~AudioStream();

  bool is_open() const noexcept { return stream_ != nullptr; }
  // Throws PortAudioError.
  void start();
  // Stops and closes the stream, ignoring PortAudio's errors, waiting at most
  // `timeout`. False when the host API did not let go in time: the stream is
  // then abandoned and the library refuses further use. Closing a closed
  // stream does nothing and returns true.
  bool close(CloseMode mode = CloseMode::STOP,
             std::chrono::milliseconds timeout = STREAM_CLOSE_TIMEOUT) noexcept;

 private:
  friend AudioStream open_stream(PortAudioLibrary& library, const StreamRequest& request);
  AudioStream(std::shared_ptr<detail::PortAudioState> state, PaStream* stream,
              std::shared_ptr<void> context, unsigned generation)
      : state_(std::move(state)),
        stream_(stream),
        context_(std::move(context)),
        generation_(generation) {}

  std::shared_ptr<detail::PortAudioState> state_;
  PaStream* stream_ = nullptr;
  std::shared_ptr<void> context_;
  unsigned generation_ = 0;
};

// Opens (does not start) a stream. Throws PortAudioError.
AudioStream open_stream(PortAudioLibrary& library, const StreamRequest& request);

}  // namespace sorrelvox
