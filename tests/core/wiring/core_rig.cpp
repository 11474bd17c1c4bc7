/*
 * Builds a real Core over a virtual microphone and a folder, runs its driver loop on a second
 * thread, and gives tests bounded ways to watch it. Audio, display and dictionary are prepared
 * before the Core is built. Callbacks put into the driver's dependencies collect cues, notices and
 * history changes under one mutex, and the getters hand back copies. start() launches the loop and
 * stop() ends it; the row readers go through the driver thread only while that loop thread is
 * joinable.
 */
#include "core_rig.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "core/store/db.h"
#include "core/store/dictionary_store.h"
#include "core/stt/errors.h"
#include "log/log.h"
#include "support/common/temp_dir.h"
#include "support/x11/test_desktop.h"

namespace sorrelvox::e2e {
namespace {

std::mutex forbidden_mutex;

// The list is built on first use, already holding the key, so the key is forbidden even when no
// test adds a text.
std::vector<std::string>& forbidden() {
  static std::vector<std::string> strings{TEST_API_KEY};
  return strings;
}

// The dictionary comes from history.db, as in the program.
void store_dictionary(const std::filesystem::path& folder, const Dictionary& dictionary) {
  // With the default rules nothing is written, and this function creates neither folder nor
  // database.
  if (dictionary.rules() == Dictionary().rules()) return;
  std::filesystem::create_directories(folder);
  db::Connection conn = db::connect(folder / "history.db");
  db::ensure_schema(conn);
  save_dictionary(conn, dictionary);
}

}  // namespace

TranscriptionResult SilentProvider::transcribe(const AudioClip&, const TranscriptionOptions&) {
  std::unique_lock lock(mutex_);
  ++calls_;
  // The predicate is tested before sleeping, so a call made after the abort returns at once.
  // Timeout and abort both end in the same NetworkDown.
  wake_.wait_for(lock, 60s, [this] { return aborted_; });
  throw NetworkDown("timeout");
}

void SilentProvider::abort_requests() noexcept {
  {
    // The flag changes under the mutex, otherwise a waiter could test it, miss the notification
    // and sleep out its full minute.
    std::lock_guard lock(mutex_);
    aborted_ = true;
  }
  wake_.notify_all();
}

int SilentProvider::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool SilentProvider::aborted() const {
  std::lock_guard lock(mutex_);
  return aborted_;
}

void forbid_in_logs(const std::string& text) {
  std::lock_guard lock(forbidden_mutex);
  forbidden().push_back(text);
}

const std::vector<std::string>& forbidden_in_logs() {
  return forbidden();
}

const std::filesystem::path& log_folder() {
  static const test::TempDir folder;
  return folder.path();
}

std::vector<std::int16_t> voice(int duration_ms) {
  return test_audio::tone(220.0, duration_ms, 9000.0);
}

// The condition is tried before the deadline is looked at, so even a zero timeout gets one check.
// A slow `done` is not interrupted and can overrun the timeout.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

CoreRig::CoreRig(Options options)
    : options_(std::move(options)), audio_dir_(options_.folder / "audio") {
  audio_.add_microphone({.name = "vmic",
                         .source = audio_.write_raw("voice.raw", voice(60'000)),
                         .speed = options_.mic_speed});
  audio_.set_default("vmic", std::nullopt).install();
  // The test desktop is this process's display before the core opens it.
  if (options_.desktop) x11test::TestDesktop::get();
  store_dictionary(options_.folder, options_.dictionary);
  core_ = std::make_unique<Core>(core_options());
}

CoreRig::~CoreRig() {
  // The loop thread runs inside core_, so it has to be joined before the Core is destroyed.
  stop();
  core_.reset();
}

CoreOptions CoreRig::core_options() {
  CoreOptions o;
  o.folders = platform::UserFolders{options_.folder, options_.folder};
  o.start_logging = false;
  if (options_.service) {
    HttpsEndpoint endpoint = options_.service->endpoint();
    o.endpoint = endpoint;
    o.key_source = [] { return std::optional<std::string>(TEST_API_KEY); };
  } else {
    o.provider = silent_ = std::make_shared<SilentProvider>();
  }
  o.desktop = options_.desktop;
  // The recorders go in first, so a test's own customize sees them and may wrap or replace them.
  o.customize = [this](DriverDeps& d) {
    record(d);
    if (options_.customize) options_.customize(d);
  };
  return o;
}

void CoreRig::record(DriverDeps& d) {
  d.play_cue = [this](Cue cue) {
    std::lock_guard lock(mutex_);
    cues_.push_back(cue);
  };
  d.notify = [this](ErrorCode code) {
    std::lock_guard lock(mutex_);
    notices_.push_back(code);
  };
  d.history_changed = [this] {
    std::lock_guard lock(mutex_);
    ++history_notifications_;
  };
}

void CoreRig::start() {
  std::packaged_task<void()> task([this] {
    log::set_thread_name("sorrelvox-driver");
    core_->run();
  });
  // A std::thread cannot be joined with a time limit; the future gives stop() something it can
  // wait on for a bounded time.
  loop_done_ = task.get_future();
  loop_ = std::thread(std::move(task));
}

void CoreRig::stop() {
  // Covers a rig that was never started and a second stop(), such as the destructor's after a test
  // has already stopped it.
  if (!loop_.joinable()) return;
  driver().post(ev::Exit{});
  if (loop_done_.wait_for(20s) != std::future_status::ready) {
    // A hung loop must fail the run, not hang it.
    std::fprintf(stderr, "the driver loop did not end\n");
    std::abort();
  }
  loop_.join();
}

std::vector<HistoryRow> CoreRig::rows() {
  // Without a running loop a posted job would never be picked up and on_driver would throw after
  // 15 s, so the store is read directly.
  if (!loop_.joinable()) return core_->store().recent(100);
  return on_driver([this] { return core_->store().recent(100); });
}

std::optional<HistoryRow> CoreRig::row(std::int64_t id) {
  if (!loop_.joinable()) return core_->store().get(id);
  return on_driver([this, id] { return core_->store().get(id); });
}

bool CoreRig::wait_status(std::int64_t id, DeliveryStatus status,
                          std::chrono::milliseconds timeout) {
  // Each poll is a job on the driver while the loop runs, so a stuck driver shows as an exception
  // from on_driver and not as false.
  return eventually(
      [&] {
        const auto r = row(id);
        return r && r->delivery_status == status;
      },
      timeout);
}

bool CoreRig::wait_phase(Phase phase, std::chrono::milliseconds timeout) {
  // The phase is sampled every 20 ms; one that comes and goes between two samples can be missed.
  return eventually([&] { return driver().state()->phase == phase; }, timeout);
}

void CoreRig::dictate(std::chrono::milliseconds hold) {
  driver().post(ev::PressPTT{});
  // The hold is counted from the moment Recording is seen, so a slow microphone start does not
  // shorten the speech.
  if (!wait_phase(Phase::Recording, 10s)) throw std::runtime_error("the recording never started");
  std::this_thread::sleep_for(hold);
  driver().post(ev::ReleasePTT{});
}

std::vector<Cue> CoreRig::cues() const {
  std::lock_guard lock(mutex_);
  return cues_;
}

std::vector<ErrorCode> CoreRig::notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

int CoreRig::history_notifications() const {
  std::lock_guard lock(mutex_);
  return history_notifications_;
}

}  // namespace sorrelvox::e2e
