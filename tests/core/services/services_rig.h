#pragma once

// UiServices over the real history database and config.json in a temporary
// folder, with the driver's lane and the worker pool as queues the test runs
// by hand, so every test sees exactly what is answered at once and what only
// after the job ran. The desktop (clipboard, insert ladder), the key store
// and the autostart switch are recording fakes.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/services/ui_services.h"
#include "core/store/db.h"
#include "core/store/dictionary_store.h"
#include "core/store/history.h"
#include "support/common/child_process.h"
#include "support/common/temp_dir.h"
#include "support/log/capture.h"

namespace sorrelvox::services::test_rig {

struct FakeToken final : ClipboardToken {};

class FakeInserter final : public InserterPort {
 public:
  Transcript prepare_text(const std::optional<Target>& target,
                          const Transcript& text) const override {
    prepared_for = target;
    return Transcript(text.value() + (target ? "|ruled" : ""));
  }
  bool verifiable(const std::optional<Target>&) const override { return true; }
  DeliveryReport insert(const Target&, const ClipboardToken&, const Transcript& text) override {
    inserted.push_back(text.value());
    if (throws) throw std::runtime_error("ladder broke");
    return report;
  }

  mutable std::optional<Target> prepared_for;
  std::vector<std::string> inserted;
  DeliveryReport report{true, DeliveryStatus::INSERTED, std::nullopt};
  bool throws = false;
};

class FakeAutostart final : public AutostartSwitch {
 public:
  AutostartState state() override { return current; }
  AutostartState set_enabled(bool enabled) override {
    requests.push_back(enabled);
    if (!veto) current.registered = enabled;
    return current;
  }
  AutostartState current{true, false, false, false, false, false};
  bool veto = false;
  std::vector<bool> requests;
};

class ServicesRig : public ::testing::Test {
 protected:
  ServicesRig();

  // Runs the request on the "read thread" (this one): the reply handle()
  // gave at once, or nullopt.
  std::optional<Json> now(std::string_view kind, const std::string& message);
  // The same, then every posted job and background job, and the one reply
  // that came for the request's id (immediate or later); fails the test
  // when there is not exactly one.
  Json ask(std::string_view kind, const std::string& message);
  std::size_t run_jobs();

  // Adds a row whose final text is `text`.
  std::int64_t add_text(const std::string& text, std::int64_t created_at,
                        DeliveryStatus status = DeliveryStatus::INSERTED,
                        std::optional<std::string> app = std::nullopt);
  std::int64_t add_empty(std::int64_t created_at);

  // Every file of the folder with its bytes: what a refused request must
  // leave exactly as it was.
  std::map<std::string, std::string> files() const;

  test::TempDir dir;
  std::filesystem::path db_path;
  db::Connection conn;
  HistoryStore store{conn};
  std::int64_t seq = 0;
  std::unique_ptr<SharedConfig> config;

  std::deque<std::function<void()>> driver_jobs;
  std::deque<std::function<void()>> pool_jobs;
  std::vector<Json> sent;
  std::vector<Cue> cues;
  bool clipboard_busy = false;
  std::vector<std::string> clipboard;
  std::shared_ptr<FakeInserter> inserter = std::make_shared<FakeInserter>();
  std::optional<Target> last_target;
  std::function<ClearResult()> clear_history;
  int applied = 0;
  std::optional<std::string> stored_key;
  bool key_store_fails = false;
  std::shared_ptr<const Dictionary> dictionary = std::make_shared<const Dictionary>();
  bool dictionary_save_fails = false;
  std::function<Json()> probe;
  std::function<std::string()> check_key;
  std::vector<std::string> devices = {"Built-in microphone", "USB микрофон"};
  FakeAutostart autostart;
  log::ScopedCapture logs;

  UiServices::Deps deps();
  std::unique_ptr<UiServices> services;
  // Rebuilds the services after a change to the collaborators.
  void rebuild(const std::function<void(UiServices::Deps&)>& change = nullptr);
};

}  // namespace sorrelvox::services::test_rig
