// The real core on the real pipe, for the desktop tests and the screenshots
// of the settings window and the first-run wizard: the store, config.json,
// the dictionary, the driver, the service verbs and the XDG autostart entry
// are the production parts, in a folder of the caller's choosing. Stand-ins:
// the credential store (in memory), the speech service (nothing listens),
// the microphone probe (answers from the virtual microphone's name) and the
// desktop (none).
//
// Usage: sv_ui_settings_core <folder> <pipe> <auto-language>
// Prints "READY" once the pipe serves; ends when its standard input ends.
// Input lines: "CLICK <command>" clicks the tray menu's item, "PUSH <json>"
// sends a frame to the interface.

#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/assembly/core.h"
#include "core/autostart/desktop_entry_autostart.h"
#include "core/ui_link/ui_link.h"
#include "support/audio/virtual_audio.h"

namespace {

using sorrelvox::services::Json;

class MemorySecrets final : public sorrelvox::platform::SecretStore {
 public:
  std::optional<std::string> read(const std::string& target) override {
    const std::lock_guard guard(mutex_);
    const auto found = secrets_.find(target);
    if (found == secrets_.end()) return std::nullopt;
    return found->second;
  }
  void write(const std::string& target, std::string_view secret) override {
    const std::lock_guard guard(mutex_);
    secrets_[target] = std::string(secret);
  }
  void remove(const std::string& target) override {
    const std::lock_guard guard(mutex_);
    secrets_.erase(target);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sv_ui_settings_core <folder> <pipe> <auto-language>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::string pipe = argv[2];
  const std::string language = argv[3];

  sorrelvox::test_audio::VirtualAudio audio;
  const std::vector<std::int16_t> silence(16000, 0);
  audio.add_microphone(
      {.name = "Virtual microphone", .source = audio.write_raw("mic.raw", silence)});
  audio.install();

  MemorySecrets secrets;
  sorrelvox::CoreOptions options;
  options.folders = sorrelvox::platform::UserFolders{folder / "local", folder / "roaming"};
  options.start_logging = false;
  options.secret_store = &secrets;
  options.endpoint = sorrelvox::HttpsEndpoint{"https://127.0.0.1:9", std::nullopt, 2.0};
  options.desktop = false;
  sorrelvox::Core core(std::move(options));

  sorrelvox::DesktopEntryAutostart autostart(folder / "autostart", std::filesystem::path(argv[0]));
  sorrelvox::UiLinkOptions link_options;
  link_options.pipe_name = pipe;
  link_options.ui_argv = std::vector<std::string>{"/bin/true"};
  link_options.autostart = &autostart;
  link_options.list_input_devices = [] {
    return std::vector<std::string>{"Virtual microphone", "USB headset"};
  };
  link_options.probe_microphone = [] {
    return Json{{"ok", true},
                {"code", "ok"},
                {"device", "Virtual microphone"},
                {"inputs", {"Virtual microphone", "USB headset"}},
                {"level", 42}};
  };
  link_options.resolve_ui_language = [language](std::string_view setting) {
    return std::string(setting == "auto" ? std::string_view(language) : setting);
  };
  sorrelvox::UiLink link(core, std::move(link_options));
  link.start();
  std::cout << "READY" << std::endl;

  std::thread stdin_watch([&core, &link] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.rfind("CLICK ", 0) == 0) {
        link.menu_bridge().route_click(std::stoi(line.substr(6)));
      } else if (line.rfind("PUSH ", 0) == 0) {
        link.server().send(Json::parse(line.substr(5)));
      }
    }
    core.driver().post(sorrelvox::ev::Exit{});
  });
  core.run();
  stdin_watch.join();
  link.stop();
  return 0;
}
