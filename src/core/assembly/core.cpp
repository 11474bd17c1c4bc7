/*
 * Builds the parts of the core from its options and hands them to the driver. The constructor
 * settles folders, log, configuration and database first, then the provider and desktop delivery;
 * driver_deps() wraps these in the adapters and closures the driver works through. Transcription
 * jobs go from the driver to a pool created after it, and teardown joins that pool's workers while
 * the driver still exists.
 */
#include "core/assembly/core.h"

#include <filesystem>
#include <utility>

#include "core/hooks/binding_wire.h"
#include "core/store/dictionary_store.h"
#include "core/store/secrets.h"
#include "core/wiring/audio_adapters.h"
#include "core/wiring/store_adapters.h"
#include "core/wiring/stt_adapters.h"
#include "log/log.h"
#include "platform/clock.h"

namespace sorrelvox {
namespace {

platform::UserFolders folders_of(const CoreOptions& options) {
  return options.folders ? *options.folders : platform::user_folders();
}

db::Connection open_history(const std::filesystem::path& folder) {
  // SQLite creates a missing database file but not its folder, so this comes first; a folder
  // already there is no error.
  std::filesystem::create_directories(folder);
  db::Connection conn = db::connect(folder / "history.db");
  db::ensure_schema(conn);
  return conn;
}

std::shared_ptr<TranscriptionProvider> make_provider(const CoreOptions& options,
                                                     const Config& config,
                                                     platform::SecretStore& secrets) {
  if (options.provider) return options.provider;
  KeySource keys = options.key_source;
  // Holds the store by reference and reads the key when called, not here, so the store must
  // outlive the provider.
  if (!keys) keys = [&secrets] { return read_secret(secrets, TARGET_GROQ); };
  GroqSettings settings;
  settings.model = config.groq_model;
  if (options.endpoint) settings.endpoint = *options.endpoint;
  return std::make_shared<GroqProvider>(std::move(keys), settings);
}

std::unique_ptr<DeliveryStack> make_delivery(const CoreOptions& options) {
  if (!options.desktop) return nullptr;
  return std::make_unique<DeliveryStack>(options.desktop_seams ? options.desktop_seams()
                                                               : DesktopSeams::system());
}

}  // namespace

Core::LogScope::LogScope(const CoreOptions& options, const platform::UserFolders& folders) {
  if (!options.start_logging) return;
  log::configure_logging(log::LogSettings{.folder = folders.local / "logs"});
  // Set only once logging is configured, so the destructor leaves alone a log this scope did not
  // start.
  started = true;
}

Core::LogScope::~LogScope() {
  if (started) log::shutdown_logging();
}

Core::Transcriptions::Transcriptions(std::shared_ptr<TranscriptionProvider> p)
    : provider(std::move(p)) {}

Core::Transcriptions::~Transcriptions() {
  stop();
}

// Runs at least twice when a core is destroyed, from ~Core and again from this struct's
// destructor, so both calls must bear repeating.
void Core::Transcriptions::stop() {
  // First the requests, so no worker waits out a slow service; then the
  // queue and the threads.
  provider->abort_requests();
  pool.shutdown();
}

// Members are initialised in the order the class declares them, and later ones read earlier ones:
// the configuration path needs folders_, make_provider needs config_ and secrets_. Reordering the
// declarations can hand a part something not yet built.
Core::Core(CoreOptions options)
    : options_(std::move(options)),
      folders_(folders_of(options_)),
      log_(options_, folders_),
      loaded_config_(
          load_config(folders_.roaming / CONFIG_FILE_NAME, platform::system_clock().wall_ms())),
      config_(loaded_config_.config),
      conn_(open_history(folders_.local)),
      store_(conn_),
      secrets_(options_.secret_store ? *options_.secret_store : platform::system_secret_store()),
      dictionary_(std::make_shared<const Dictionary>(load_dictionary(conn_))),
      audio_(std::make_unique<PortAudioLibrary>()),
      provider_(make_provider(options_, config_, secrets_)),
      delivery_(make_delivery(options_)) {
  DriverDeps deps = driver_deps();
  // Runs after the defaults are filled in, so it can replace them before the driver takes them.
  if (options_.customize) options_.customize(deps);
  driver_ = std::make_unique<Driver>(std::move(deps));
  transcriptions_ = std::make_unique<Transcriptions>(provider_);
}

Core::~Core() {
  stop_transcriptions();
}

void Core::run() {
  driver_->run();
}

void Core::stop_transcriptions() {
  if (transcriptions_) transcriptions_->stop();
}

DriverDeps Core::driver_deps() {
  DriverDeps d;
  d.store = std::make_shared<HistoryAdapter>(store_);
  d.gate = std::make_shared<CleanupGateAdapter>(gate_);
  d.provider = std::make_shared<ProviderAdapter>(provider_);
  d.dictionary = std::make_shared<DictionaryAdapter>(dictionary_);
  if (delivery_) {
    d.clipboard = delivery_->clipboard_port();
    d.inserter = delivery_->inserter_port();
    d.capture_target = [this] { return delivery_->focus().capture_target(); };
  }
  d.capture_factory = capture_factory(*audio_, {});
  d.trim = trim_clip;
  d.encode = encode_clip;
  d.audio_dir = folders_.local / "audio";
  // Jobs are only submitted by the running driver, after construction.
  d.submit_transcription = [this](std::function<void()> job) {
    transcriptions_->pool.submit(std::move(job));
  };
  // Copied once, so the driver starts with the configuration as it was loaded.
  d.language = config_.language;
  d.max_hold_ms = config_.max_hold_ms;
  d.retention_minutes = config_.retention_minutes;
  d.audio_cap_rows = config_.audio_cap_rows;
  d.audio_cap_bytes = config_.audio_cap_bytes;
  d.bindings = std::make_shared<const BindingTable>(table_from_wire(config_.bindings));
  return d;
}

}  // namespace sorrelvox
