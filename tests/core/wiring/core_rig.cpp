#include "core_rig.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "core/stt/errors.h"
#include "log/log.h"
#include "support/common/temp_dir.h"
#include "support/x11/test_desktop.h"

namespace sorrelvox::e2e {
namespace {

std::mutex forbidden_mutex;

std::vector<std::string>& forbidden() {
  static std::vector<std::string> strings{TEST_API_KEY};
  return strings;
}

// Never answers; gives up after a minute as a network failure.
class SilentProvider final : public TranscriptionProvider {
 public:
  std::string_view provider_id() const override { return "silent"; }
  Capabilities capabilities() const override { return {}; }
  TranscriptionResult transcribe(const AudioClip&, const TranscriptionOptions&) override {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, 60s);
    throw NetworkDown("timeout");
  }
  ProviderHealth health() const override { return ProviderHealth::OK; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
};

db::Connection open_history(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  db::Connection conn = db::connect(folder / "history.db");
  db::ensure_schema(conn);
  return conn;
}

}  // namespace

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

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct CoreRig::Desktop {
  x11test::TestDesktop& desktop = x11test::TestDesktop::get();
  std::shared_ptr<platform::AtspiBridge> bridge = platform::AtspiBridge::shared();
  platform::x11::X11WindowProbe probe{desktop.display(), bridge};
  platform::x11::X11SyntheticInput input{desktop.display()};
  platform::x11::X11Clipboard clipboard_access{desktop.display()};
  Clipboard clipboard{clipboard_access};
  Focus focus{probe};
  platform::AtspiDocumentAccess documents{
      std::make_unique<platform::x11::X11WindowProbe>(desktop.display()), bridge};
  InsertVerifier verifier{[this]() -> std::unique_ptr<DocumentReader> {
    return std::make_unique<AccessibleDocumentReader>(documents);
  }};
  Inserter inserter{clipboard, &verifier, InserterDeps::system(focus, input)};
  std::shared_ptr<ClipboardAdapter> clipboard_port = std::make_shared<ClipboardAdapter>(clipboard);
  std::shared_ptr<InserterAdapter> inserter_port = std::make_shared<InserterAdapter>(inserter);
};

CoreRig::CoreRig(Options options)
    : options_(std::move(options)),
      audio_dir_(options_.folder / "audio"),
      conn_(open_history(options_.folder)),
      store_(conn_) {
  audio_.add_microphone({.name = "vmic",
                         .source = audio_.write_raw("voice.raw", voice(60'000)),
                         .speed = options_.mic_speed});
  audio_.set_default("vmic", std::nullopt).install();
  library_ = std::make_unique<PortAudioLibrary>();
  if (options_.service) {
    GroqSettings settings;
    settings.endpoint = options_.service->endpoint();
    provider_ = std::make_shared<GroqProvider>(
        [] { return std::optional<std::string>(TEST_API_KEY); }, settings);
  } else {
    provider_ = std::make_shared<SilentProvider>();
  }
  if (options_.desktop) desktop_ = std::make_unique<Desktop>();
  DriverDeps d = deps();
  if (options_.customize) options_.customize(d);
  driver_ = std::make_unique<Driver>(std::move(d));
  pool_ = std::make_unique<WorkerPool>();
}

CoreRig::~CoreRig() {
  stop();
  pool_.reset();
}

DriverDeps CoreRig::deps() {
  DriverDeps d;
  d.store = std::make_shared<HistoryAdapter>(store_);
  d.gate = std::make_shared<CleanupGateAdapter>(gate_);
  d.provider = std::make_shared<ProviderAdapter>(provider_);
  d.dictionary =
      std::make_shared<DictionaryAdapter>(std::make_shared<const Dictionary>(options_.dictionary));
  if (desktop_) {
    d.clipboard = desktop_->clipboard_port;
    d.inserter = desktop_->inserter_port;
    d.capture_target = [this] { return desktop_->focus.capture_target(); };
  }
  d.capture_factory = capture_factory(*library_, {});
  d.trim = trim_clip;
  d.encode = encode_clip;
  d.audio_dir = audio_dir_;
  d.submit_transcription = [this](std::function<void()> job) { pool_->submit(std::move(job)); };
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
  return d;
}

void CoreRig::start() {
  std::packaged_task<void()> task([this] {
    log::set_thread_name("sorrelvox-driver");
    driver_->run();
  });
  loop_done_ = task.get_future();
  loop_ = std::thread(std::move(task));
}

void CoreRig::stop() {
  if (!loop_.joinable()) return;
  driver_->post(ev::Exit{});
  if (loop_done_.wait_for(20s) != std::future_status::ready) {
    // A hung loop must fail the run, not hang it.
    std::fprintf(stderr, "the driver loop did not end\n");
    std::abort();
  }
  loop_.join();
}

std::vector<HistoryRow> CoreRig::rows() {
  if (!loop_.joinable()) return store_.recent(100);
  return on_driver([this] { return store_.recent(100); });
}

std::optional<HistoryRow> CoreRig::row(std::int64_t id) {
  if (!loop_.joinable()) return store_.get(id);
  return on_driver([this, id] { return store_.get(id); });
}

bool CoreRig::wait_status(std::int64_t id, DeliveryStatus status,
                          std::chrono::milliseconds timeout) {
  return eventually(
      [&] {
        const auto r = row(id);
        return r && r->delivery_status == status;
      },
      timeout);
}

bool CoreRig::wait_phase(Phase phase, std::chrono::milliseconds timeout) {
  return eventually([&] { return driver_->state()->phase == phase; }, timeout);
}

void CoreRig::dictate(std::chrono::milliseconds hold) {
  driver_->post(ev::PressPTT{});
  if (!wait_phase(Phase::Recording, 10s)) throw std::runtime_error("the recording never started");
  std::this_thread::sleep_for(hold);
  driver_->post(ev::ReleasePTT{});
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
