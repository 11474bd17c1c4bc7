#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/assembly/core.h"
#include "core/autostart/autostart_switch.h"
#include "core/ipc/server.h"
#include "core/services/message_router.h"
#include "core/services/tray_menu_bridge.h"
#include "core/services/ui_services.h"
#include "core/store/shared_config.h"
#include "core/ui_launch/ui_host.h"

namespace sorrelvox {

// What the core needs beyond its engine to serve the interface: a point
// for each part a test or the start-up puts in.
struct UiLinkOptions {
  // The pipe's name; the platform's default for this user and session.
  std::optional<std::string> pipe_name;
  // The interface's command line; our own executable with "--ui", the pipe
  // name and our own image when unset.
  std::optional<std::vector<std::string>> ui_argv;
  // The autostart switch; the autostart verbs answer "unavailable" without.
  AutostartSwitch* autostart = nullptr;
  // The microphone probe (worker thread) and the cached input device names
  // (read thread); their verbs answer "unavailable" without.
  std::function<services::Json()> probe_microphone;
  std::function<std::vector<std::string>()> list_input_devices;
  // The hotkey capture's entry for its two verbs.
  std::function<std::optional<services::Json>(std::string_view, const services::Json&)>
      hotkey_capture;
  // Called on the read thread when the interface's channel breaks, after the
  // menu model is cleared (the hotkey capture ends there).
  std::function<void()> on_disconnect;
  // "ru" or "en" for a `ui_language` setting; the system's display language
  // decides "auto" by default.
  std::function<std::string(std::string_view)> resolve_ui_language;
};

// The core's side of the interface: the live configuration record, the
// service verbs, the router, the tray menu bridge, the pipe server and the
// interface launcher, wired to a Core's driver, store, dictionary and
// secret store.
//
// Threads: built, started and stopped on the thread that owns the Core
// (before and after the driver loop). Messages are handled on the server's
// read thread; driver work goes through post_job, slow work through the
// transcription pool. Must be stopped (or destroyed) before the Core.
class UiLink {
 public:
  UiLink(Core& core, UiLinkOptions options = {});
  ~UiLink();
  UiLink(const UiLink&) = delete;
  UiLink& operator=(const UiLink&) = delete;

  // Claims the pipe name (platform::PipeBusy when another core holds it)
  // and starts serving.
  void start();
  // Stops the server, then the interface process (2 s, then killed).
  void stop();

  ipc::IpcServer& server() { return *server_; }
  services::UiServices& services() { return *services_; }
  services::TrayMenuBridge& menu_bridge() { return *bridge_; }
  UiHost& ui_host() { return *ui_host_; }
  SharedConfig& config() { return *config_; }

  // Driver thread: pushes the configuration into the driver (language,
  // maximum hold, retention, bindings) and the interface language into the
  // string lookup.
  void apply_config_to_deps();
  // Driver thread: empties the history and its audio; DictationInFlight
  // while anything is recording, queued, delivering or on the retry track.
  ClearResult clear_history();

 private:
  services::UiServices::Deps service_deps();
  void on_connect();
  void on_disconnect();
  std::shared_ptr<const Dictionary> current_dictionary() const;

  Core& core_;
  UiLinkOptions options_;
  std::unique_ptr<SharedConfig> config_;
  mutable std::mutex dictionary_lock_;
  std::shared_ptr<const Dictionary> dictionary_;
  std::unique_ptr<services::UiServices> services_;
  std::unique_ptr<services::TrayMenuBridge> bridge_;
  std::unique_ptr<services::UiMessageRouter> router_;
  std::unique_ptr<ipc::IpcServer> server_;
  std::unique_ptr<UiHost> ui_host_;
};

}  // namespace sorrelvox
