#include <alsa/asoundlib.h>

#include <mutex>

#include "platform/audio_diagnostics.h"

#ifdef SORRELVOX_HAVE_JACK
#include <jack/jack.h>
#endif

namespace sorrelvox::platform {

namespace {

// ALSA reports every unusable configuration entry it meets while the audio
// library enumerates devices; none of it is the user's business.
void discard_alsa_message(const char*, int, const char*, int, const char*, ...) {}

#ifdef SORRELVOX_HAVE_JACK
void discard_jack_message(const char*) {}
#endif

}  // namespace

void silence_audio_backend_diagnostics() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(&discard_alsa_message);
#ifdef SORRELVOX_HAVE_JACK
    jack_set_error_function(&discard_jack_message);
    jack_set_info_function(&discard_jack_message);
#endif
  });
}

}  // namespace sorrelvox::platform
