/*
 * Plays one wave at a time from a dedicated thread that owns the output stream. Callers leave a
 * wave, a stop request or the quit flag in Shared and wake the thread, which takes a snapshot
 * under the lock, closes the old stream, opens the next one and publishes the result. The audio
 * library's thread reports the end of a wave through the same condition variable, so the player
 * thread also closes streams that ran out by themselves.
 */
#include "core/audio/cue_player.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/audio/audio_stream.h"
#include "log/log.h"

namespace sorrelvox {

// Callers, the player thread and the audio library's thread meet here. They all wait on one
// condition variable for different things, hence notify_all and a predicate at each wait. The
// mutex guards every other field.
struct CuePlayer::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Samples> pending;
  unsigned stops_requested = 0;
  unsigned stops_served = 0;
  bool playing = false;
  bool quit = false;
};

namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.audio");
}

// The callback's data for one cue.
struct Playback {
  Samples wave;
  std::size_t position = 0;  // audio thread only, once started
  std::atomic<bool> done{false};
  std::shared_ptr<CuePlayer::Shared> shared;
};

int play_block(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void* user) {
  auto* playback = static_cast<Playback*>(user);
  auto* out = static_cast<std::int16_t*>(output);
  // The rest of the buffer is filled with silence after the wave ends. A 1,120-sample wave in
  // blocks of 512 gives 512, 512, then 96 samples and 416 zeros, and that third call returns
  // paComplete; PortAudio still plays what was handed over.
  const std::size_t left = playback->wave.size() - playback->position;
  const std::size_t count = std::min<std::size_t>(frames, left);
  std::memcpy(out, playback->wave.data() + playback->position, count * sizeof(std::int16_t));
  std::memset(out + count, 0, (frames - count) * sizeof(std::int16_t));
  playback->position += count;
  return playback->position >= playback->wave.size() ? paComplete : paContinue;
}

// Runs on the audio library's thread once the stream has become inactive.
void playback_finished(void* user) {
  auto* playback = static_cast<Playback*>(user);
  {
    std::lock_guard guard(playback->shared->mutex);
    // Set under the lock although it is atomic: otherwise the player thread could test its
    // predicate, miss the change and then sleep through the notification.
    playback->done = true;
  }
  playback->shared->changed.notify_all();
}

}  // namespace

// thread_ is declared last in the class, so library_ and shared_ are ready before run() starts
// using them.
CuePlayer::CuePlayer(PortAudioLibrary& library)
    : library_(library), shared_(std::make_shared<Shared>()), thread_([this] { run(); }) {}

CuePlayer::~CuePlayer() {
  {
    std::lock_guard guard(shared_->mutex);
    shared_->quit = true;
  }
  shared_->changed.notify_all();
  thread_.join();
}

void CuePlayer::play_cue(Cue kind, std::string_view preset, double volume, const CueSet& silenced) {
  if (silenced.contains(kind)) return;
  play(scaled_wave(cue_wave(kind, preset), cue_level(volume)));
}

void CuePlayer::play(Samples wave) {
  {
    std::lock_guard guard(shared_->mutex);
    // A wave still waiting here is replaced and never heard; only the latest one counts.
    shared_->pending = std::move(wave);
  }
  shared_->changed.notify_all();
}

bool CuePlayer::stop(std::chrono::milliseconds timeout) {
  std::unique_lock guard(shared_->mutex);
  // Each call waits for its own number. If two callers hold 1 and 2 when the thread looks, it
  // serves 2 and both return.
  const unsigned ticket = ++shared_->stops_requested;
  shared_->changed.notify_all();
  return shared_->changed.wait_for(guard, timeout, [&] { return shared_->stops_served >= ticket; });
}

bool CuePlayer::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock guard(shared_->mutex);
  return shared_->changed.wait_for(guard, timeout,
                                   [&] { return !shared_->pending && !shared_->playing; });
}

void CuePlayer::run() {
  log::set_thread_name("sorrelvox-cues");
  Shared& s = *shared_;
  AudioStream stream;
  std::shared_ptr<Playback> current;
  bool unavailable_reported = false;

  std::unique_lock guard(s.mutex);
  for (;;) {
    s.changed.wait(guard, [&] {
      return s.pending || s.quit || s.stops_requested != s.stops_served ||
             (current && current->done);
    });
    // Only the number seen now is marked served below. A stop() that arrives while the lock is
    // released gets a higher one and causes another round.
    const unsigned stop_ticket = s.stops_requested;
    const bool stopping = stop_ticket != s.stops_served;
    const bool quitting = s.quit;
    std::optional<Samples> next = std::exchange(s.pending, std::nullopt);
    if (stopping || quitting) next.reset();
    // Counted as playing from the moment it is taken, so that nobody sees the
    // player idle between the hand-over and the stream's start.
    if (next) s.playing = true;
    guard.unlock();

    // PortAudio is called only with the lock released: its finished
    // notification takes the lock from the audio thread.
    if (stream.is_open()) {
      // A wave that ran to its end may finish normally; one being replaced or stopped is cut off
      // at once.
      stream.close(current->done ? CloseMode::STOP : CloseMode::ABORT);
      current.reset();
    }
    if (next) {
      try {
        const auto device = library_.default_output();
        if (!device) throw PortAudioError(0, "there is no default output device");
        auto playback = std::make_shared<Playback>();
        playback->wave = std::move(*next);
        playback->shared = shared_;
        StreamRequest request;
        request.device = device->index;
        request.input = false;
        request.suggested_latency_s = device->default_low_output_latency_s;
        request.callback = &play_block;
        request.context = playback;
        request.on_finished = &playback_finished;
        AudioStream opened = open_stream(library_, request);
        opened.start();
        stream = std::move(opened);
        current = std::move(playback);
        unavailable_reported = false;
      } catch (const PortAudioError& error) {
        if (!unavailable_reported) logger().warning("cue playback unavailable: %s", error.what());
        unavailable_reported = true;
      }
    }

    guard.lock();
    // After a failed opening this is false again, which releases wait_idle().
    s.playing = stream.is_open();
    if (stopping) s.stops_served = stop_ticket;
    s.changed.notify_all();
    if (quitting) break;
  }
}

}  // namespace sorrelvox
