#pragma once

#include <functional>
#include <memory>

#include "core/audio/capture.h"
#include "core/audio/portaudio_library.h"
#include "core/driver/driver_ports.h"

namespace sorrelvox {

// The driver's capture port over one PortAudio capture session.
class CaptureSessionAdapter final : public CaptureSessionPort {
 public:
  CaptureSessionAdapter(PortAudioLibrary& library, CaptureOptions options)
      : session_(library, std::move(options)) {}
  // A capture error answers its code; any other failure propagates.
  std::optional<ErrorCode> start() override;
  Samples stop() override { return session_.stop(); }
  void cancel() override { session_.cancel(); }

 private:
  CaptureSession session_;
};

// Sessions on `library` (which must outlive them) from the device that
// `device` names at the moment of each press.
CaptureFactory capture_factory(PortAudioLibrary& library, std::function<CaptureDevice()> device);

// The trimmer, as the driver calls it.
TrimOutcome trim_clip(const Samples& samples);
// The FLAC encoder, as the driver calls it.
void encode_clip(const Samples& samples, const std::filesystem::path& path);

}  // namespace sorrelvox
