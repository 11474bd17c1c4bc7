/*
 * Owns PortAudio's process-wide lifetime and funnels the calls made here through the API lock. Two
 * locks in the shared state divide the work: the claim keeps a reload and a probe apart for their
 * whole duration, and the API lock covers single calls or short groups of them. Code that needs
 * both takes the claim first. Queries turn a PortAudioError into an empty, false or -1 answer,
 * while reload() lets it reach the caller.
 */
#include "core/audio/portaudio_library.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/audio/portaudio_state.h"
#include "log/log.h"
#include "platform/audio_diagnostics.h"

namespace sorrelvox {

namespace detail {

ApiLock::ApiLock(PortAudioState& state) : state_(state) {
  // Tested before the wait, so callers of a stuck library fail at once and not after
  // API_LOCK_TIMEOUT. When this constructor throws, the destructor does not run, so a lock that
  // was not taken is not released.
  if (state_.wedged)
    throw PortAudioError(0, "the audio library is stuck in a stream that did not stop");
  if (!state_.api.try_lock_for(API_LOCK_TIMEOUT)) {
    throw PortAudioError(0, "the audio library is busy and did not answer in time");
  }
}

ApiLock::~ApiLock() {
  state_.api.unlock();
}

std::string describe_portaudio_error(int code) {
  std::string text = Pa_GetErrorText(code);
  // Host details belong to this one code; for others the last host error could be left from an
  // earlier failure. The host code prints as 32 bits in hex, so -1 becomes 0xFFFFFFFF.
  if (code != paUnanticipatedHostError) return text;
  const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
  if (host == nullptr) return text;
  char number[32];
  std::snprintf(number, sizeof number, "0x%08X", static_cast<std::uint32_t>(host->errorCode));
  text += ": ";
  if (host->errorText != nullptr && *host->errorText != '\0')
    text += std::string(host->errorText) + " ";
  return text + "(host error " + number + ")";
}

void require_initialised(const PortAudioState& state) {
  if (!state.initialised)
    throw PortAudioError(paNotInitialized, "the audio library is not initialised");
}

}  // namespace detail

namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.audio");
}

// PortAudio keeps one process-wide reference count; a second owner would
// keep it from ever reaching zero, and a reload would then refresh nothing.
std::atomic<bool> g_owner_exists{false};

// Call with the API lock held.
void initialise(detail::PortAudioState& state) {
  // Comes before Pa_Initialize() because that call already starts the host APIs and enumerates
  // their devices.
  platform::silence_audio_backend_diagnostics();
  const PaError error = Pa_Initialize();
  if (error != paNoError) {
    state.initialised = false;
    throw PortAudioError(error, std::string("cannot initialise the audio library: ") +
                                    detail::describe_portaudio_error(error));
  }
  state.initialised = true;
}

// Call with the API lock held. PortAudio closes any stream still open.
void terminate(detail::PortAudioState& state) {
  // Pa_Terminate() must only balance a successful Pa_Initialize(). Returning here also leaves the
  // generation alone, so it advances only when streams were really invalidated.
  if (!state.initialised) return;
  Pa_Terminate();
  state.initialised = false;
  state.open_streams = 0;
  ++state.generation;
}

// Copies the strings because PaDeviceInfo and PaHostApiInfo belong to PortAudio and are valid only
// until Pa_Terminate(); the result outlives a reload.
AudioDeviceInfo device_info(PaDeviceIndex index, const PaDeviceInfo& info) {
  AudioDeviceInfo out;
  out.index = index;
  out.name = info.name != nullptr ? info.name : "";
  if (const PaHostApiInfo* host = Pa_GetHostApiInfo(info.hostApi); host && host->name) {
    out.host_api = host->name;
  }
  out.max_input_channels = info.maxInputChannels;
  out.max_output_channels = info.maxOutputChannels;
  out.default_sample_rate = info.defaultSampleRate;
  out.default_low_input_latency_s = info.defaultLowInputLatency;
  out.default_high_input_latency_s = info.defaultHighInputLatency;
  out.default_low_output_latency_s = info.defaultLowOutputLatency;
  return out;
}

template <class Choose>
std::optional<AudioDeviceInfo> default_device(detail::PortAudioState& state, Choose choose) {
  try {
    detail::ApiLock lock(state);
    if (!state.initialised) return std::nullopt;
    const PaDeviceIndex index = choose();
    // Both paNoDevice (-1) and PortAudio's error codes are negative, so one test covers them.
    if (index < 0) return std::nullopt;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr) return std::nullopt;
    return device_info(index, *info);
  } catch (const PortAudioError&) {
    return std::nullopt;
  }
}

}  // namespace

// The moved-from pointer is null, so the source's destructor releases nothing and each claim is
// unlocked once.
ProbeClaim::ProbeClaim(ProbeClaim&& other) noexcept : state_(std::move(other.state_)) {}

ProbeClaim& ProbeClaim::operator=(ProbeClaim&& other) noexcept {
  if (this != &other) {
    // The claim held so far must go first; overwriting state_ alone would leave it locked and
    // block later probes and reloads.
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

ProbeClaim::~ProbeClaim() {
  release();
}

void ProbeClaim::release() noexcept {
  if (!state_) return;
  // The flag falls before the unlock. In the other order a new probe could take the claim and
  // raise the flag, and this store would then wipe it. The reset comes last and makes a second
  // release() do nothing.
  state_->probe_flag = false;
  state_->claim.unlock();
  state_.reset();
}

PortAudioLibrary::PortAudioLibrary() : state_(std::make_shared<detail::PortAudioState>()) {
  // exchange() tests and sets in one step, so of two threads constructing at once only one
  // succeeds. The loser's destructor does not run, so the flag stays with the real owner.
  if (g_owner_exists.exchange(true)) {
    throw std::logic_error("PortAudio already has an owner in this process");
  }
  detail::ApiLock lock(*state_);
  try {
    initialise(*state_);
  } catch (const PortAudioError& error) {
    logger().error("%s", error.what());
  }
}

PortAudioLibrary::~PortAudioLibrary() {
  // ApiLock throws when the library is wedged or busy too long, and an exception leaving a
  // destructor would end the process.
  try {
    // A wedged library is left as it is: terminating would hang as well.
    detail::ApiLock lock(*state_);
    terminate(*state_);
  } catch (const PortAudioError&) {
    logger().warning("the audio library was left initialised: a stream never stopped");
  }
  g_owner_exists = false;
}

bool PortAudioLibrary::is_ready() const {
  try {
    detail::ApiLock lock(*state_);
    return state_->initialised;
  } catch (const PortAudioError&) {
    return false;
  }
}

bool PortAudioLibrary::probe_active() const noexcept {
  return state_->probe_flag;
}

ProbeClaim PortAudioLibrary::hold_for_probe(std::chrono::milliseconds timeout) {
  if (!state_->claim.try_lock_for(timeout)) return ProbeClaim();
  state_->probe_flag = true;
  return ProbeClaim(state_);
}

bool PortAudioLibrary::reload(std::chrono::milliseconds timeout,
                              const std::function<void()>& stop_playback) {
  if (!state_->claim.try_lock_for(timeout)) return false;
  // Gives the claim back on every way out, including a throw from ApiLock or initialise().
  struct Release {
    detail::TimedLock& lock;
    ~Release() { lock.unlock(); }
  } release{state_->claim};
  if (stop_playback) stop_playback();
  // Checked after stop_playback(), which may itself end in a stuck stream. ApiLock would throw in
  // that state; this path returns false instead.
  if (state_->wedged) {
    logger().warning("device reload refused: the audio library is stuck in a stream");
    return false;
  }
  detail::ApiLock lock(*state_);
  // open_streams is guarded by the API lock, held from here to the end, so the count cannot change
  // before terminate().
  if (state_->open_streams > 0) {
    logger().warning("device reload refused: %d audio stream(s) still open", state_->open_streams);
    return false;
  }
  // PortAudio is linked for the whole process, so it is not unloaded;
  // terminating and initialising it again makes every host API enumerate
  // its devices afresh, which is what the reload is for.
  terminate(*state_);
  // If this throws, the old instance is already gone: initialised stays false and a later reload()
  // may try again.
  initialise(*state_);
  return true;
}

std::vector<AudioDeviceInfo> PortAudioLibrary::devices() const {
  std::vector<AudioDeviceInfo> out;
  try {
    detail::ApiLock lock(*state_);
    if (!state_->initialised) return out;
    // A negative count is an error code; the loop then does not run and the list stays empty.
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
      if (const PaDeviceInfo* info = Pa_GetDeviceInfo(index))
        out.push_back(device_info(index, *info));
    }
  } catch (const PortAudioError&) {
    out.clear();
  }
  return out;
}

std::optional<AudioDeviceInfo> PortAudioLibrary::default_input() const {
  return default_device(*state_, [] { return Pa_GetDefaultInputDevice(); });
}

std::optional<AudioDeviceInfo> PortAudioLibrary::default_output() const {
  return default_device(*state_, [] { return Pa_GetDefaultOutputDevice(); });
}

int PortAudioLibrary::open_stream_count() const {
  try {
    detail::ApiLock lock(*state_);
    return state_->open_streams;
  } catch (const PortAudioError&) {
    // -1 means the count could not be read, which differs from no open streams.
    return -1;
  }
}

}  // namespace sorrelvox
