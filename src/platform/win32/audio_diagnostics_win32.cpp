#include "platform/audio_diagnostics.h"

namespace sorrelvox::platform {

// The Windows host APIs print nothing to a console.
void silence_audio_backend_diagnostics() noexcept {}

}  // namespace sorrelvox::platform
