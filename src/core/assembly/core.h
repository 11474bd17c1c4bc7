#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/assembly/delivery_stack.h"
#include "core/audio/portaudio_library.h"
#include "core/driver/driver.h"
#include "core/store/cleanup_gate.h"
#include "core/store/config.h"
#include "core/store/db.h"
#include "core/store/history.h"
#include "core/stt/base.h"
#include "core/stt/groq.h"
#include "core/stt/http.h"
#include "core/text/dictionary.h"
#include "core/wiring/worker_pool.h"
#include "platform/folders.h"
#include "platform/secret_store.h"

namespace sorrelvox {

// What the core is built from; every field has the production default, and
// each is a point where a test puts in its own part.
struct CoreOptions {
  // Where the core keeps its files; the platform's user folders when unset.
  std::optional<platform::UserFolders> folders;
  // Starts the rotating core.log under the local folder's "logs". A test
  // process that has set up its own log leaves this off.
  bool start_logging = true;
  // The credential store the API key is read from; the system's when null.
  // Must outlive the core.
  platform::SecretStore* secret_store = nullptr;
  // Reads the API key at each request; the secret store's Groq key by default.
  KeySource key_source;
  // Where the speech service is; the real service by default.
  std::optional<HttpsEndpoint> endpoint;
  // A provider to use instead of the one the configuration names.
  std::shared_ptr<TranscriptionProvider> provider;
  // Delivery to the desktop; without it the driver has no clipboard,
  // inserter or target capture (their effects fail and are logged).
  bool desktop = true;
  // The desktop seams; the desktop this process runs in when unset.
  std::function<DesktopSeams()> desktop_seams;
  // Last changes to the driver's collaborators before it is built.
  std::function<void(DriverDeps&)> customize;
};

// The core process's engine, assembled in dependency order: folders, log,
// configuration, history store, cleanup gate, secret store, dictionary,
// audio library, provider and transcription pool, delivery stack, driver.
//
// Built and destroyed on one thread; the driver loop (run()) runs on the
// driver thread and must have returned before the core is destroyed. The
// teardown is safe by construction: the transcription workers are declared
// after the driver, so they go first: requests in flight are aborted, queued
// jobs dropped and the workers joined before the driver is destroyed. A
// failing part makes the constructor throw that part's error, with the parts
// built so far torn down in reverse order.
class Core {
 public:
  explicit Core(CoreOptions options = {});
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Runs the driver loop on the calling thread until a Shutdown effect.
  void run();
  // Aborts the requests in flight, drops the queued jobs and joins the
  // workers; later transcriptions fail at once. Idempotent; the destructor
  // calls it too.
  void stop_transcriptions();

  Driver& driver() { return *driver_; }
  const platform::UserFolders& folders() const { return folders_; }
  const Config& config() const { return config_; }
  // Where an unreadable config.json was set aside at this start, if it was.
  const std::optional<std::filesystem::path>& corrupt_config_backup() const {
    return loaded_config_.corrupt_backup;
  }
  HistoryStore& store() { return store_; }
  // The driver thread's read-write connection (history and dictionary).
  db::Connection& connection() { return conn_; }
  platform::SecretStore& secret_store() { return secrets_; }
  // The dictionary the driver started with.
  const std::shared_ptr<const Dictionary>& dictionary() const { return dictionary_; }
  CleanupGate& gate() { return gate_; }
  PortAudioLibrary& audio_library() { return *audio_; }
  const std::shared_ptr<TranscriptionProvider>& provider() const { return provider_; }
  // Null without a desktop.
  DeliveryStack* delivery() { return delivery_.get(); }

 private:
  // Ends logging last, after every part that may log.
  struct LogScope {
    explicit LogScope(const CoreOptions& options, const platform::UserFolders& folders);
    ~LogScope();
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;
    bool started = false;
  };

  // The pool and the provider it calls: aborted and joined when it goes.
  struct Transcriptions {
    explicit Transcriptions(std::shared_ptr<TranscriptionProvider> provider);
    ~Transcriptions();
    Transcriptions(const Transcriptions&) = delete;
    Transcriptions& operator=(const Transcriptions&) = delete;
    void stop();

    std::shared_ptr<TranscriptionProvider> provider;
    WorkerPool pool;
  };

  DriverDeps driver_deps();

  CoreOptions options_;
  platform::UserFolders folders_;
  LogScope log_;
  LoadedConfig loaded_config_;
  Config config_;
  db::Connection conn_;
  HistoryStore store_;
  CleanupGate gate_;
  platform::SecretStore& secrets_;
  std::shared_ptr<const Dictionary> dictionary_;
  std::unique_ptr<PortAudioLibrary> audio_;
  std::shared_ptr<TranscriptionProvider> provider_;
  std::unique_ptr<DeliveryStack> delivery_;
  std::unique_ptr<Driver> driver_;
  // After the driver, so it stops first: its workers post to the driver.
  std::unique_ptr<Transcriptions> transcriptions_;
};

}  // namespace sorrelvox
