#pragma once

namespace sorrelvox::platform {

// Keeps the audio backends' own diagnostics (on Linux: ALSA's configuration
// errors and JACK's "cannot connect to server" lines, printed while the audio
// library probes its host APIs) out of the user's console. Call before the
// audio library initialises; idempotent and thread-safe.
void silence_audio_backend_diagnostics() noexcept;

}  // namespace sorrelvox::platform
