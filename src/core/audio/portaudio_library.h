#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorrelvox {

// How long the microphone probe waits for the library claim before it
// answers "mic_busy".
inline constexpr std::chrono::milliseconds PROBE_CLAIM_TIMEOUT{500};
// How long a device reload waits for the claim before it gives up.
inline constexpr std::chrono::milliseconds RELOAD_CLAIM_TIMEOUT{2000};
// How long stopping and closing one stream may take. A host API that hangs
// in its stop (PortAudio's ALSA backend does, once a device is unplugged)
// must not take the caller down with it.
inline constexpr std::chrono::milliseconds STREAM_CLOSE_TIMEOUT{1000};

// A PortAudio call failed. The message is the library's own text, with the
// host API's error text and code when the failure came from there.
class PortAudioError : public std::runtime_error {
 public:
  PortAudioError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  // PortAudio's error number (negative), or 0 for a failure of this layer.
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// One device as PortAudio reports it.
struct AudioDeviceInfo {
  int index = -1;
  std::string name;
  std::string host_api;
  int max_input_channels = 0;
  int max_output_channels = 0;
  double default_sample_rate = 0.0;
  double default_low_input_latency_s = 0.0;
  double default_high_input_latency_s = 0.0;
  double default_low_output_latency_s = 0.0;
};

namespace detail {
struct PortAudioState;
}

// The microphone probe's scoped claim on the library. While a claim is held,
// no reload runs and probe_active() is true. Releasing happens when the
// object goes away, however the scope is left.
class ProbeClaim {
 public:
  ProbeClaim() = default;
  ProbeClaim(ProbeClaim&& other) noexcept;
  ProbeClaim& operator=(ProbeClaim&& other) noexcept;
  ~ProbeClaim();

  bool claimed() const noexcept { return state_ != nullptr; }
  explicit operator bool() const noexcept { return claimed(); }
  void release() noexcept;

 private:
  friend class PortAudioLibrary;
  explicit ProbeClaim(std::shared_ptr<detail::PortAudioState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::PortAudioState> state_;
};

// The one owner of PortAudio in the process: it initialises the library,
// terminates it, reloads it to refresh the device list, and serialises every
// call into it (PortAudio is not thread-safe). Only one instance may exist at
// a time. A failed initialisation does not throw: the library then reports
// no devices and refuses streams until a reload succeeds.
class PortAudioLibrary {
 public:
  PortAudioLibrary();
  ~PortAudioLibrary();
  PortAudioLibrary(const PortAudioLibrary&) = delete;
  PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;

  // Whether PortAudio is initialised and usable.
  bool is_ready() const;

  // Whether a microphone probe holds the library right now. Lock-free, so
  // the core's stream gate can ask at any time.
  bool probe_active() const noexcept;

  // Tries for at most `timeout` to claim the library for the microphone
  // probe; an unclaimed result means a reload or another probe holds it.
  [[nodiscard]] ProbeClaim hold_for_probe(std::chrono::milliseconds timeout = PROBE_CLAIM_TIMEOUT);

  // Terminates and initialises PortAudio again so that its device list shows
  // the devices present now. Waits at most `timeout` for the claim; calls
  // `stop_playback` (the cue player's stop) while the library is still
  // loaded. Returns false without touching the library when the claim was
  // not had, or when a stream is still open. A failing initialisation
  // throws PortAudioError.
  bool reload(std::chrono::milliseconds timeout = RELOAD_CLAIM_TIMEOUT,
              const std::function<void()>& stop_playback = {});

  // Every device, in PortAudio's order; empty when the library is not usable.
  std::vector<AudioDeviceInfo> devices() const;
  // PortAudio's default devices; absent when there is none or on failure.
  std::optional<AudioDeviceInfo> default_input() const;
  std::optional<AudioDeviceInfo> default_output() const;

  // Streams opened through this library and not yet closed.
  int open_stream_count() const;

  const std::shared_ptr<detail::PortAudioState>& state() const noexcept { return state_; }

 private:
  std::shared_ptr<detail::PortAudioState> state_;
};

}  // namespace sorrelvox
