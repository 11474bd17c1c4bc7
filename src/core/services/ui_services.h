#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/autostart/autostart_switch.h"
#include "core/driver/driver_ports.h"
#include "core/machine/codes.h"
#include "core/machine/target.h"
#include "core/services/history_reader.h"
#include "core/services/json_values.h"
#include "core/store/config.h"
#include "core/store/history_row.h"
#include "core/store/shared_config.h"
#include "core/text/dictionary.h"
#include "log/log.h"

namespace sorrelvox::services {

// Serves the interface's requests: the history, settings, dictionary, key,
// device, cue and autostart verbs.
//
// Threads: handle() runs on the pipe server's read thread and answers the
// read verbs at once (the history through its own read-only connection
// under its lock). Verbs that need the driver thread (a re-insert, the
// clear, a cue, the dictionary swap, applying settings) are posted as
// service jobs, and slow ones (the microphone probe, the key test) go to the
// worker pool; those send their reply themselves through `send` when done.
// The read thread never waits for either.
//
// Reply rules: a reply is sent only when the request carried an integer id;
// a request without one is still carried out (a search without one does
// nothing). A verb whose collaborator is missing answers "unavailable". An
// unexpected failure on the read thread leaves handle() as an exception (the
// server answers "internal_error"); one in a posted job is answered
// "internal_error" by the job. Replies never carry the API key; log lines
// carry verbs, ids, codes and counts, never a text or a path.
class UiServices {
 public:
  struct Deps {
    // History verbs.
    std::filesystem::path db_path;
    std::function<void(std::function<void()>)> post_job;
    // The pipe server's non-blocking send; any thread.
    std::function<bool(const Json&)> send;
    // Driver thread: one row by id on the driver's connection.
    std::function<std::optional<HistoryRow>(std::int64_t)> store_get;
    // Driver thread: the clipboard write (null token: the clipboard stayed
    // busy) and the insert ladder with the application rules.
    std::function<std::shared_ptr<const ClipboardToken>(const Transcript&)> clipboard_write;
    std::shared_ptr<InserterPort> inserter;
    // Driver thread: the target of the most recent press of this run.
    std::function<std::optional<Target>()> last_target;
    // Driver thread: the cue player with the configured preset, volume and
    // switches.
    std::function<void(Cue)> play_cue;
    // Driver thread: empties the history and its audio; raises
    // DictationInFlight while anything is in flight.
    std::function<ClearResult()> clear_history;

    // Settings verbs.
    SharedConfig* config = nullptr;
    // Driver thread: push the configuration into the driver.
    std::function<void()> apply_config_to_deps;
    // Read thread: whether a usable key is stored.
    std::function<bool()> has_groq_key;
    // "ru" or "en" for the setting `ui_language`.
    std::function<std::string(std::string_view)> resolve_ui_language;
    // Any thread: the dictionary in use; driver thread: replace it, save it.
    std::function<std::shared_ptr<const Dictionary>()> current_dictionary;
    std::function<void(std::shared_ptr<const Dictionary>)> swap_dictionary;
    std::function<void(const Dictionary&)> save_dictionary;
    // The worker pool; returns at once.
    std::function<void(std::function<void()>)> submit_background;
    // Worker thread: the probe map.
    std::function<Json()> probe_microphone;
    // Read thread: store the key; worker thread: test the stored key
    // ("ok", "invalid", "no_key" or "network").
    std::function<void(const std::string&)> write_groq_key;
    std::function<std::string()> check_groq_key;
    // Read thread: the cached input device names.
    std::function<std::vector<std::string>()> list_input_devices;
    AutostartSwitch* autostart = nullptr;
    // The hotkey capture's entry for capture_hotkey_start and
    // capture_hotkey_stop; it answers by itself.
    std::function<std::optional<Json>(std::string_view kind, const Json& message)> hotkey_capture;
  };

  explicit UiServices(Deps deps);
  // Replies of background jobs still running are dropped from now on.
  ~UiServices();
  UiServices(const UiServices&) = delete;
  UiServices& operator=(const UiServices&) = delete;

  // One request of type `kind` (a service verb): the reply to send back, or
  // nullopt when there is none now (no id, or it comes later).
  std::optional<Json> handle(std::string_view kind, const Json& message);

  // The configuration view of the record held now.
  Json current_view();

 private:
  using Id = std::optional<std::int64_t>;
  // A verb's answer on the read thread: a result map, or an error code.
  struct Answer {
    std::optional<Json> result;
    std::string error;
  };

  // Where background jobs, which may outlive this object, send their reply.
  struct Outbox {
    std::mutex mutex;
    std::function<bool(const Json&)> send;
    bool open = true;
    void deliver(const Id& id, Answer a);
  };

  static std::optional<Json> answer(const Id& id, Answer a);
  void send_later(const Id& id, Answer a) const;
  // Runs `job` on the driver thread; it answers itself. Failures are
  // answered "internal_error".
  bool post(const Id& id, std::string_view verb, std::function<Answer()> job);
  bool background(const Id& id, std::string_view verb, std::function<Answer()> job);

  std::optional<Json> history_search(const Id& id, const Json& m);
  std::optional<Json> history_export(const Id& id, const Json& m);
  std::optional<Json> history_insert(const Id& id, const Json& m);
  std::optional<Json> history_clear(const Id& id);
  Answer insert_row(std::int64_t row_id);

  std::optional<Json> get_config(const Id& id);
  std::optional<Json> set_config(const Id& id, const Json& m);
  std::optional<Json> set_bindings(const Id& id, const Json& m);
  std::optional<Json> dictionary_get(const Id& id);
  std::optional<Json> dictionary_set(const Id& id, const Json& m);
  std::optional<Json> mic_probe(const Id& id);
  std::optional<Json> set_key(const Id& id, const Json& m);
  std::optional<Json> test_key(const Id& id);
  std::optional<Json> audio_devices(const Id& id);
  std::optional<Json> cue_test(const Id& id, const Json& m);
  std::optional<Json> autostart_get(const Id& id);
  std::optional<Json> autostart_set(const Id& id, const Json& m);
  Json view_of(const Config& config);
  void config_changed();

  Deps d_;
  log::Logger& log_;
  std::shared_ptr<Outbox> outbox_;
  HistoryReader reader_;
};

}  // namespace sorrelvox::services
