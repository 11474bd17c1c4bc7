#include "core/audio/audio_stream.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/audio/portaudio_state.h"
#include "log/log.h"

namespace sorrelvox {

namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.audio");
}

// One close, run on a helper thread so that a host API that never returns
// from its stop cannot hold the caller.
struct CloseJob {
  std::shared_ptr<detail::PortAudioState> state;
  PaStream* stream = nullptr;
  std::shared_ptr<void> context;
  unsigned generation = 0;
  CloseMode mode = CloseMode::STOP;

  std::mutex mutex;
  std::condition_variable changed;
  bool locked = false;
  bool finished = false;

  void run() noexcept {
    try {
      detail::ApiLock lock(*state);
      mark([this] { locked = true; });
      // A stream of an earlier generation went with the library's
      // termination; PortAudio no longer knows it.
      if (state->initialised && state->generation == generation) {
        if (mode == CloseMode::STOP) {
          Pa_StopStream(stream);
        } else {
          Pa_AbortStream(stream);
        }
        Pa_CloseStream(stream);
        --state->open_streams;
      }
    } catch (...) {
      // The library is stuck or busy: the stream cannot be closed now.
    }
    // The callback's data goes only once PortAudio has let go of the stream.
    context.reset();
    mark([this] { finished = locked = true; });
  }

  template <class Change>
  void mark(Change change) {
    {
      std::lock_guard guard(mutex);
      change();
    }
    changed.notify_all();
  }

  // Waits for the API lock, then for the close itself.
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock guard(mutex);
    if (!changed.wait_for(guard, detail::API_LOCK_TIMEOUT, [this] { return locked; })) return false;
    return changed.wait_for(guard, timeout, [this] { return finished; });
  }
};

}  // namespace

AudioStream::AudioStream(AudioStream&& other) noexcept
    : state_(std::move(other.state_)),
      stream_(std::exchange(other.stream_, nullptr)),
      context_(std::move(other.context_)),
      generation_(other.generation_) {}

AudioStream& AudioStream::operator=(AudioStream&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
    stream_ = std::exchange(other.stream_, nullptr);
    context_ = std::move(other.context_);
    generation_ = other.generation_;
  }
  return *this;
}

AudioStream::~AudioStream() {
  close();
}

void AudioStream::start() {
  if (stream_ == nullptr) throw PortAudioError(0, "the stream is not open");
  detail::ApiLock lock(*state_);
  detail::require_initialised(*state_);
  const PaError error = Pa_StartStream(stream_);
  if (error != paNoError) throw PortAudioError(error, detail::describe_portaudio_error(error));
}

bool AudioStream::close(CloseMode mode, std::chrono::milliseconds timeout) noexcept {
  if (stream_ == nullptr) return true;
  auto job = std::make_shared<CloseJob>();
  job->state = std::move(state_);
  job->stream = std::exchange(stream_, nullptr);
  job->context = std::move(context_);
  job->generation = generation_;
  job->mode = mode;
  try {
    std::thread worker([job] {
      log::set_thread_name("sorrelvox-audio");
      job->run();
    });
    if (job->wait(timeout)) {
      worker.join();
      return true;
    }
    worker.detach();
  } catch (const std::system_error&) {
    // No thread to spare: close on this one and hope the host API returns.
    job->run();
    return true;
  }
  job->state->wedged = true;
  logger().error("an audio stream did not stop within %d ms; audio stays off until restart",
                 static_cast<long long>(timeout.count()));
  return false;
}

AudioStream open_stream(PortAudioLibrary& library, const StreamRequest& request) {
  const auto& state = library.state();
  PaStreamParameters parameters{};
  parameters.device = request.device;
  parameters.channelCount = request.channels;
  parameters.sampleFormat = paInt16;
  parameters.suggestedLatency = request.suggested_latency_s;
  parameters.hostApiSpecificStreamInfo = nullptr;

  detail::ApiLock lock(*state);
  detail::require_initialised(*state);
  PaStream* stream = nullptr;
  PaError error = Pa_OpenStream(&stream, request.input ? &parameters : nullptr,
                                request.input ? nullptr : &parameters, request.sample_rate,
                                paFramesPerBufferUnspecified, paNoFlag, request.callback,
                                request.context.get());
  if (error == paNoError && request.on_finished != nullptr) {
    error = Pa_SetStreamFinishedCallback(stream, request.on_finished);
    if (error != paNoError) Pa_CloseStream(stream);
  }
  if (error != paNoError) throw PortAudioError(error, detail::describe_portaudio_error(error));
  ++state->open_streams;
  return AudioStream(state, stream, request.context, state->generation);
}

}  // namespace sorrelvox
