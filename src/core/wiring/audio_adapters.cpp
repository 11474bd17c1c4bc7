/*
 * Fits the audio code to the shapes the driver expects: capture sessions made by a factory,
 * silence trimming and FLAC encoding. Each function converts arguments, results or errors and
 * leaves the audio work to the code it calls.
 */
#include "core/wiring/audio_adapters.h"

#include "core/audio/encode.h"
#include "core/audio/trim.h"

namespace sorrelvox {

std::optional<ErrorCode> CaptureSessionAdapter::start() {
  try {
    session_.start();
    return std::nullopt;
  } catch (const CaptureError& e) {
    return e.code();
  }
}

CaptureFactory capture_factory(PortAudioLibrary& library, std::function<CaptureDevice()> device) {
  // The library is held by reference, the device callback by value. The callback runs anew for
  // each session, so a changed device choice applies to the next one; without a callback a default
  // CaptureDevice is used.
  return [&library, device = std::move(device)](std::function<void()> on_started,
                                                std::function<void(ErrorCode)> on_error) {
    CaptureOptions options{.device = device ? device() : CaptureDevice{},
                           .on_started = std::move(on_started),
                           .on_error = std::move(on_error)};
    return std::make_unique<CaptureSessionAdapter>(library, std::move(options));
  };
}

TrimOutcome trim_clip(const Samples& samples) {
  TrimResult result = trim_silence(samples);
  return TrimOutcome{.samples = result.samples(), .is_empty = result.is_empty()};
}

void encode_clip(const Samples& samples, const std::filesystem::path& path) {
  encode_flac(samples, path);
}

}  // namespace sorrelvox
