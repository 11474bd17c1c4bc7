#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "core/audio/audio_stream.h"
#include "core/audio/block_recorder.h"
#include "core/audio/portaudio_library.h"
#include "core/machine/audio_format.h"
#include "core/machine/codes.h"

namespace sorrelvox {

// Recorded after the release: trailing consonants die without it, and the
// trimmer's padding counts on it.
inline constexpr int TAIL_MS = 200;

// The microphone could not be opened. `code` is MIC_DENIED when the system
// refused access and MIC_BUSY otherwise; the message is the audio library's.
class CaptureError : public std::runtime_error {
 public:
  CaptureError(ErrorCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ErrorCode code() const noexcept { return code_; }

 private:
  ErrorCode code_;
};

// MIC_DENIED when the library's message says access was denied (it holds
// "0x80070005", or both "access" and "denied", in any letter case);
// MIC_BUSY for anything else.
ErrorCode capture_error_code(std::string_view library_message);

// The device of a session: the system's default input, a PortAudio device
// index, or a device name (compared with surrounding blanks trimmed).
using CaptureDevice = std::variant<std::monostate, int, std::string>;

struct CaptureOptions {
  CaptureDevice device;
  int sample_rate = SAMPLE_RATE_HZ;
  // Called once, on the audio library's thread, when the first block has
  // actually arrived; it must only hand the news on.
  std::function<void()> on_started;
  // Kept for a stream failure in mid-recording. PortAudio gives no reliable
  // signal of one on every host (its ALSA backend keeps retrying an
  // unplugged device), so the session does not call it; stop() still
  // returns what was recorded.
  std::function<void(ErrorCode)> on_error;
};

// One recording from the microphone: 16 kHz, mono, signed 16-bit, callback
// mode. Used once, by one thread: start, then stop or cancel. The session
// must not outlive the library it records from.
class CaptureSession {
 public:
  CaptureSession(PortAudioLibrary& library, CaptureOptions options = {});
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  int sample_rate() const noexcept { return options_.sample_rate; }

  // Opens and starts the stream and returns at once; on_started follows with
  // the first block. Throws CaptureError, and leaves no stream open then.
  void start();

  // Keeps recording for `tail_ms`, closes the stream and returns every
  // sample recorded, in order (empty when nothing arrived). Blocks for the
  // tail plus the close, which is bounded; errors while closing are
  // swallowed.
  Samples stop(int tail_ms = TAIL_MS);

  // Closes the stream and discards what was recorded.
  void cancel();

  // Samples recorded so far and not yet taken.
  std::size_t recorded_sample_count() const { return recorder_->sample_count(); }

  // Whether the first block has arrived.
  bool started() const noexcept { return recorder_->started(); }
  // Waits at most `timeout` for the first block.
  bool wait_started(std::chrono::milliseconds timeout) { return recorder_->wait_started(timeout); }

 private:
  AudioDeviceInfo resolve_device() const;
  void close_stream() noexcept;
  void report_recorder_trouble() noexcept;

  PortAudioLibrary& library_;
  CaptureOptions options_;
  std::shared_ptr<BlockRecorder> recorder_;
  AudioStream stream_;
};

}  // namespace sorrelvox
