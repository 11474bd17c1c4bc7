/*
 * Builds a UiServices over a real history database, with fakes and recording lambdas for the
 * clipboard, inserter, cues, key store and microphone. Posted jobs wait in two queues until
 * run_jobs drains them on the test's own thread, so a test decides when work happens. Most
 * dependencies read rig members when called, so changing a member takes effect at once; rebuild is
 * for replacing a dependency itself.
 */
#include "services_rig.h"

#include <fstream>
#include <sstream>

#include "core/services/dictation_in_flight.h"

namespace sorrelvox::services::test_rig {

namespace fs = std::filesystem;

// conn is opened from db_path, and members are initialised in declaration order, so db_path must
// stay declared before conn.
ServicesRig::ServicesRig() : db_path(dir / "history.db"), conn(db::connect(db_path)) {
  db::ensure_schema(conn);
  config = std::make_unique<SharedConfig>(dir / "config.json",
                                          load_config(dir / "config.json", 0).config);
  clear_history = [this] { return store.clear_all(dir / "audio"); };
  probe = [] {
    Json answer = Json::object();
    answer["ok"] = true;
    answer["code"] = "ok";
    answer["device"] = "Built-in microphone";
    answer["inputs"] = Json::array({"Built-in microphone"});
    answer["level"] = 42;
    return answer;
  };
  check_key = [this] { return std::string(stored_key ? "ok" : "no_key"); };
  // Must come after config is created, because deps takes its raw pointer.
  rebuild();
}

UiServices::Deps ServicesRig::deps() {
  UiServices::Deps d;
  d.db_path = db_path;
  d.post_job = [this](std::function<void()> job) { driver_jobs.push_back(std::move(job)); };
  d.send = [this](const Json& message) {
    sent.push_back(message);
    return true;
  };
  d.store_get = [this](std::int64_t id) { return store.get(id); };
  d.clipboard_write = [this](const Transcript& text) -> std::shared_ptr<const ClipboardToken> {
    // A busy clipboard gives a null token and leaves the recorded list unchanged.
    if (clipboard_busy) return nullptr;
    clipboard.push_back(text.value());
    return std::make_shared<FakeToken>();
  };
  d.inserter = inserter;
  d.last_target = [this] { return last_target; };
  d.play_cue = [this](Cue cue) { cues.push_back(cue); };
  // Calls through the member instead of copying it, so a test can reassign clear_history later.
  // probe and check_key work the same way.
  d.clear_history = [this] { return clear_history(); };
  // A raw pointer, like autostart below: the rig keeps ownership and must outlive the services'
  // use of it.
  d.config = config.get();
  d.apply_config_to_deps = [this] { ++applied; };
  d.has_groq_key = [this] { return stored_key.has_value(); };
  d.resolve_ui_language = [](std::string_view setting) {
    return std::string(setting == "auto" ? "en" : setting);
  };
  d.current_dictionary = [this] { return dictionary; };
  d.swap_dictionary = [this](std::shared_ptr<const Dictionary> next) { dictionary = next; };
  d.save_dictionary = [this](const Dictionary& next) {
    // Throws before saving, so the stored dictionary keeps its old content.
    if (dictionary_save_fails) throw std::runtime_error("disk full");
    save_dictionary(conn, next);
  };
  d.submit_background = [this](std::function<void()> job) { pool_jobs.push_back(std::move(job)); };
  d.probe_microphone = [this] { return probe(); };
  d.write_groq_key = [this](const std::string& key) {
    if (key_store_fails) throw std::runtime_error("keyring locked");
    stored_key = key;
  };
  d.check_groq_key = [this] { return check_key(); };
  d.list_input_devices = [this] { return devices; };
  d.autostart = &autostart;
  return d;
}

void ServicesRig::rebuild(const std::function<void(UiServices::Deps&)>& change) {
  UiServices::Deps d = deps();
  if (change) change(d);
  services = std::make_unique<UiServices>(std::move(d));
}

std::optional<Json> ServicesRig::now(std::string_view kind, const std::string& message) {
  return services->handle(kind, Json::parse(message));
}

std::size_t ServicesRig::run_jobs() {
  std::size_t ran = 0;
  while (!driver_jobs.empty() || !pool_jobs.empty()) {
    // The choice is made afresh each round: a pool job runs only while no driver job waits, and
    // work posted by a job is drained too.
    auto& queue = driver_jobs.empty() ? pool_jobs : driver_jobs;
    // Taken off the queue before it runs, because the job may push onto the same queue.
    auto job = std::move(queue.front());
    queue.pop_front();
    job();
    ++ran;
  }
  return ran;
}

Json ServicesRig::ask(std::string_view kind, const std::string& message) {
  const Json request = Json::parse(message);
  const std::size_t before = sent.size();
  std::optional<Json> reply = services->handle(kind, request);
  run_jobs();
  std::vector<Json> replies;
  if (reply) replies.push_back(*reply);
  // Counts only replies sent since this request, so earlier messages and events such as
  // history_cleared do not upset the check for exactly one.
  for (std::size_t i = before; i < sent.size(); ++i) {
    if (sent[i].value("type", "") == "reply") replies.push_back(sent[i]);
  }
  EXPECT_EQ(replies.size(), 1u) << kind << " " << message;
  // EXPECT_EQ does not stop the function, so an empty list has to leave before replies[0] is read.
  if (replies.empty()) return Json();
  EXPECT_EQ(replies[0]["id"], request["id"]);
  return replies[0];
}

std::int64_t ServicesRig::add_text(const std::string& text, std::int64_t created_at,
                                   DeliveryStatus status, std::optional<std::string> app) {
  NewHistoryRow row;
  row.seq = ++seq;
  row.created_at = created_at;
  row.now = created_at;
  row.duration_ms = 1500;
  row.status = status;
  row.target_app = std::move(app);
  const std::int64_t id = store.add(row);
  // The text is attached in a second step, which add_empty leaves out.
  store.record_transcription(id, {Transcript(text), Transcript(text), "ru", "groq", 1.0, 10});
  return id;
}

std::int64_t ServicesRig::add_empty(std::int64_t created_at) {
  NewHistoryRow row;
  row.seq = ++seq;
  row.created_at = created_at;
  row.now = created_at;
  row.status = DeliveryStatus::TRANSCRIBE_FAILED;
  return store.add(row);
}

std::map<std::string, std::string> ServicesRig::files() const {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    // SQLite's shared-memory file can change on mere reads, so including it would make snapshots
    // differ with no data changed.
    if (entry.is_regular_file() && entry.path().filename() != "history.db-shm") {
      out[fs::relative(entry.path(), dir.path()).string()] = test::read_text(entry.path());
    }
  }
  return out;
}

}  // namespace sorrelvox::services::test_rig
