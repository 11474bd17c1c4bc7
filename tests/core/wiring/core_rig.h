#pragma once

// The program's own Core on the real parts: the virtual microphone through
// PortAudio, the trimmer and the FLAC encoder, history.db and config.json in
// a temporary folder, the Groq provider against the local HTTPS stand-in,
// the dictionary, and (optionally) the X11 clipboard and insert ladder on the
// test desktop. The driver loop runs on a thread of its own; the test posts
// hook events and waits, always with a deadline.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/assembly/core.h"
#include "support/audio/virtual_audio.h"
#include "support/stt/https_stand_in.h"

namespace sorrelvox::e2e {

using namespace std::chrono_literals;

// Never written to a log, whatever happens.
inline constexpr const char* TEST_API_KEY = "gsk_e2e_secret_key_7f3a9c21";

// Strings that must never reach a log file of this test process.
void forbid_in_logs(const std::string& text);
const std::vector<std::string>& forbidden_in_logs();
// The folder this test process logs into.
const std::filesystem::path& log_folder();

// A steady tone: "speech" to the trimmer, at real time.
std::vector<std::int16_t> voice(int duration_ms);

// Polls `done` until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Never answers; gives up after a minute, or at once when aborted, as a
// network failure.
class SilentProvider final : public TranscriptionProvider {
 public:
  std::string_view provider_id() const override { return "silent"; }
  Capabilities capabilities() const override { return {}; }
  TranscriptionResult transcribe(const AudioClip&, const TranscriptionOptions&) override;
  ProviderHealth health() const override { return ProviderHealth::OK; }
  void abort_requests() noexcept override;

  // Calls made so far, and whether the abort came.
  int calls() const;
  bool aborted() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  int calls_ = 0;
  bool aborted_ = false;
};

class CoreRig {
 public:
  struct Options {
    // The local application-data folder: history.db and audio/.
    std::filesystem::path folder;
    // The speech service; nullptr gives a SilentProvider.
    const test::HttpsStandIn* service = nullptr;
    bool desktop = true;
    Dictionary dictionary{};
    // How much faster than real time the microphone delivers.
    double mic_speed = 1.0;
    // Last changes to the collaborators before the driver is built.
    std::function<void(DriverDeps&)> customize;
  };

  explicit CoreRig(Options options);
  ~CoreRig();
  CoreRig(const CoreRig&) = delete;
  CoreRig& operator=(const CoreRig&) = delete;

  // The driver, for start-up calls before start() and for post().
  Driver& driver() { return core_->driver(); }
  Core& core() { return *core_; }
  // The provider without a service; null with one.
  SilentProvider* silent_provider() { return silent_.get(); }
  const std::filesystem::path& audio_dir() const { return audio_dir_; }
  std::filesystem::path db_path() const { return options_.folder / "history.db"; }

  // Runs the driver loop on its own thread.
  void start();
  // Posts Exit and waits (bounded) for the loop to end.
  void stop();

  // Runs `fn` on the driver thread and answers its result; throws when the
  // driver does not get to it within the deadline.
  template <class F>
  auto on_driver(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    auto done = std::make_shared<std::promise<R>>();
    auto answer = done->get_future();
    driver().post_job([fn = std::move(fn), done]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          done->set_value();
        } else {
          done->set_value(fn());
        }
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
    if (answer.wait_for(15s) != std::future_status::ready) {
      throw std::runtime_error("the driver did not run the job in time");
    }
    return answer.get();
  }

  // The history, newest first, read on the driver thread while it runs.
  std::vector<HistoryRow> rows();
  std::optional<HistoryRow> row(std::int64_t id);
  // Waits until the row has `status`; false at the deadline.
  bool wait_status(std::int64_t id, DeliveryStatus status, std::chrono::milliseconds timeout);
  bool wait_phase(Phase phase, std::chrono::milliseconds timeout);
  // Press, hold for `hold`, release: one push-to-talk dictation by the hook.
  void dictate(std::chrono::milliseconds hold);

  std::vector<Cue> cues() const;
  std::vector<ErrorCode> notices() const;
  int history_notifications() const;

 private:
  CoreOptions core_options();
  void record(DriverDeps& deps);

  Options options_;
  std::filesystem::path audio_dir_;
  test_audio::VirtualAudio audio_;

  mutable std::mutex mutex_;
  std::vector<Cue> cues_;
  std::vector<ErrorCode> notices_;
  int history_notifications_ = 0;

  std::shared_ptr<SilentProvider> silent_;
  std::unique_ptr<Core> core_;
  std::thread loop_;
  std::future<void> loop_done_;
};

}  // namespace sorrelvox::e2e
