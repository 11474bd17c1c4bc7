/*
 * Builds and connects the parts through which the core serves its interface. A message from the
 * pipe server goes to the router, which works with the tray menu bridge and the service verbs;
 * these reach the driver, store, dictionary and secrets through the callbacks made in
 * service_deps. Replies and pushes leave through the same server. The configuration and the
 * dictionary are held here and changed while running.
 */
#include "core/ui_link/ui_link.h"

#include "core/hooks/binding_wire.h"
#include "core/services/dictation_in_flight.h"
#include "core/services/publish_plan.h"
#include "core/store/dictionary_store.h"
#include "core/store/secrets.h"
#include "core/stt/groq.h"
#include "core/ui_language/ui_language.h"
#include "core/wiring/stt_adapters.h"
#include "i18n/translate.h"
#include "platform/pipe_endpoint.h"
#include "platform/process.h"

namespace sorrelvox {
namespace {

// The executable's path appears twice: first as the program to start, last as the core's image
// path handed to the interface.
std::vector<std::string> default_ui_argv(const std::string& pipe) {
  const std::string self = platform::current_executable().string();
  return {self, "--ui", pipe, self};
}

}  // namespace

UiLink::UiLink(Core& core, UiLinkOptions options)
    : core_(core),
      options_(std::move(options)),
      config_(
          std::make_unique<SharedConfig>(core.folders().roaming / CONFIG_FILE_NAME, core.config())),
      dictionary_(core.dictionary()) {
  // Filled in before service_deps runs, since that copies the function into the services.
  if (!options_.resolve_ui_language) {
    options_.resolve_ui_language = [](std::string_view setting) {
      return resolve_ui_language(setting);
    };
  }
  // The same name goes to the server and into the default command line, so the launched interface
  // connects to this core's pipe.
  const std::string pipe = options_.pipe_name.value_or(platform::default_pipe_name());
  services_ = std::make_unique<services::UiServices>(service_deps());
  ui_host_ = std::make_unique<UiHost>(options_.ui_argv.value_or(default_ui_argv(pipe)));
  // The callbacks look up server_ and ui_host_ through `this` when called, not now, so the bridge
  // can be built before the server exists. The router is different: it takes the raw bridge
  // pointer at once and needs the bridge built first.
  bridge_ = std::make_unique<services::TrayMenuBridge>(services::TrayMenuBridge::Collaborators{
      [this] { ui_host_->ensure_running(); }, [this] { return core_.driver().state()->enabled; },
      [this](Event e) { core_.driver().post(std::move(e)); },
      [this](const services::Json& m) { return server_->send(m); }});
  router_ = std::make_unique<services::UiMessageRouter>(services::UiMessageRouter::Collaborators{
      [this](Event e) { core_.driver().post(std::move(e)); },
      [this] { return core_.driver().state()->enabled; }, bridge_.get(),
      [this](std::string_view kind, const services::Json& m) {
        return services_->handle(kind, m);
      }});
  ipc::IpcServer::Options server;
  server.name = pipe;
  server.handler = [this](const ipc::Message& m) { return router_->handle(m); };
  server.on_connect = [this] { on_connect(); };
  server.on_disconnect = [this] { on_disconnect(); };
  server_ = std::make_unique<ipc::IpcServer>(std::move(server));
}

// After this the members go in reverse order of declaration, so the server is destroyed before the
// router, bridge and services its handlers use.
UiLink::~UiLink() {
  stop();
}

void UiLink::start() {
  server_->start();
}

void UiLink::stop() {
  // The server goes first, so the interface loses its connection and can leave by itself during
  // the grace period that UiHost::stop allows.
  server_->stop();
  ui_host_->stop();
}

void UiLink::on_connect() {
  // The state is fetched once, so the phase, switch and queue length in the greeting belong to the
  // same moment.
  const auto state = core_.driver().state();
  server_->send(services::connect_greeting(phase_name(state->phase), state->enabled,
                                           core_.gate().offline(),
                                           static_cast<std::int64_t>(state->queue.size())));
}

void UiLink::on_disconnect() {
  bridge_->clear();
  if (options_.on_disconnect) options_.on_disconnect();
}

// Returns a shared copy of the pointer, so a reader keeps its dictionary alive even if
// swap_dictionary replaces it meanwhile.
std::shared_ptr<const Dictionary> UiLink::current_dictionary() const {
  const std::lock_guard guard(dictionary_lock_);
  return dictionary_;
}

void UiLink::apply_config_to_deps() {
  // One snapshot serves all the fields, so a concurrent change cannot mix old and new settings.
  const Config config = config_->snapshot();
  DriverDeps& deps = core_.driver().deps();
  deps.language = config.language;
  deps.max_hold_ms = config.max_hold_ms;
  deps.retention_minutes = config.retention_minutes;
  core_.driver().set_bindings(
      std::make_shared<const BindingTable>(table_from_wire(config.bindings)));
  i18n::set_language(options_.resolve_ui_language(config.ui_language));
}

ClearResult UiLink::clear_history() {
  Driver& driver = core_.driver();
  const auto state = driver.state();
  // An idle phase alone is not enough: with an empty queue and one pending retry this still
  // refuses, because clearing also covers the audio directory.
  if (state->phase != Phase::Idle || !state->queue.empty() || driver.pending_retries() > 0) {
    throw DictationInFlight();
  }
  return core_.store().clear_all(driver.deps().audio_dir);
}

// The callbacks hold `this` and references to the driver and secret store, which is why the Core
// must outlive the services.
services::UiServices::Deps UiLink::service_deps() {
  services::UiServices::Deps d;
  Driver& driver = core_.driver();
  d.db_path = core_.folders().local / db::HISTORY_DB_FILE_NAME;
  d.post_job = [&driver](std::function<void()> job) { driver.post_job(std::move(job)); };
  d.send = [this](const services::Json& m) { return server_->send(m); };
  d.store_get = [this](std::int64_t id) { return core_.store().get(id); };
  d.clipboard_write = [&driver](const Transcript& text) -> std::shared_ptr<const ClipboardToken> {
    // A missing clipboard throws, because a null token already stands for a busy one.
    if (!driver.deps().clipboard) throw std::runtime_error("no clipboard");
    return driver.deps().clipboard->write(text);
  };
  d.inserter = driver.deps().inserter;
  d.last_target = [&driver] { return driver.last_target(); };
  d.play_cue = [&driver](Cue cue) {
    if (driver.deps().play_cue) driver.deps().play_cue(cue);
  };
  d.clear_history = [this] { return clear_history(); };

  d.config = config_.get();
  d.apply_config_to_deps = [this] { apply_config_to_deps(); };
  platform::SecretStore& secrets = core_.secret_store();
  d.has_groq_key = [&secrets] {
    try {
      const auto key = read_secret(secrets, TARGET_GROQ);
      // A stored but empty key counts as no key, and so does a failed read. write_groq_key, in
      // contrast, lets its errors reach the caller.
      return key.has_value() && !key->empty();
    } catch (const std::exception&) {
      return false;
    }
  };
  d.write_groq_key = [&secrets](const std::string& key) {
    write_secret(secrets, TARGET_GROQ, key);
  };
  // check_groq_key stays unset when the provider is of another kind. The captured shared pointer
  // keeps the provider alive as long as the callback.
  if (auto groq = std::dynamic_pointer_cast<GroqProvider>(core_.provider())) {
    d.check_groq_key = [groq] { return std::string(to_string(groq->check_key())); };
  }
  d.resolve_ui_language = options_.resolve_ui_language;
  d.current_dictionary = [this] { return current_dictionary(); };
  d.swap_dictionary = [this, &driver](std::shared_ptr<const Dictionary> next) {
    // The adapter must take its copy of `next` before the move below empties it. The lock covers
    // dictionary_ alone, the pointer that current_dictionary reads.
    driver.deps().dictionary = std::make_shared<DictionaryAdapter>(next);
    const std::lock_guard guard(dictionary_lock_);
    dictionary_ = std::move(next);
  };
  d.save_dictionary = [this](const Dictionary& next) { save_dictionary(core_.connection(), next); };
  // Copied now: the read thread must not read the driver's record later.
  d.submit_background = [submit = driver.deps().submit_transcription](std::function<void()> job) {
    // Tests the copied function: with no worker pool the caller gets an exception instead of a job
    // that silently never runs.
    if (!submit) throw std::runtime_error("no worker pool");
    submit(std::move(job));
  };
  d.probe_microphone = options_.probe_microphone;
  d.list_input_devices = options_.list_input_devices;
  d.autostart = options_.autostart;
  d.hotkey_capture = options_.hotkey_capture;
  return d;
}

}  // namespace sorrelvox
