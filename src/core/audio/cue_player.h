#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

#include "core/audio/cues.h"
#include "core/audio/portaudio_library.h"
#include "core/machine/audio_format.h"
#include "core/machine/codes.h"

namespace sorrelvox {

// How long stop() waits for the player to let go of its output stream.
inline constexpr std::chrono::milliseconds CUE_STOP_TIMEOUT{3000};

// Plays cues on the default output device, fire and forget. Callers only
// hand a wave over; the thread "sorrelvox-cues" opens, plays and closes the
// output stream, so no caller waits on the audio device. A new cue replaces
// one still playing. The player must not outlive the library it plays on.
class CuePlayer {
 public:
  explicit CuePlayer(PortAudioLibrary& library);
  ~CuePlayer();
  CuePlayer(const CuePlayer&) = delete;
  CuePlayer& operator=(const CuePlayer&) = delete;

  // Plays the cached wave of `kind` in `preset` ("classic" for an unknown
  // preset) at `volume` (clamped to 0.0..1.0), unless `kind` is silenced.
  // Returns at once.
  void play_cue(Cue kind, std::string_view preset = DEFAULT_CUE_PRESET, double volume = 1.0,
                const CueSet& silenced = {});

  // Plays these samples (16 kHz mono) in place of whatever plays now.
  void play(Samples wave);

  // Drops a queued cue and closes the output stream of a playing one; when it
  // returns true no stream of the player is open. False when the player did
  // not answer within `timeout`.
  bool stop(std::chrono::milliseconds timeout = CUE_STOP_TIMEOUT);

  // Waits until nothing is queued or playing; true when that happened in time.
  bool wait_idle(std::chrono::milliseconds timeout);

  struct Shared;

 private:
  void run();

  PortAudioLibrary& library_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace sorrelvox
