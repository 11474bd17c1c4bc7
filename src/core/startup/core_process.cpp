#include "core/startup/core_process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/audio/devices.h"
#include "core/autostart/default_autostart.h"
#include "core/ipc/messages.h"
#include "core/machine/states.h"
#include "core/services/publish_plan.h"
#include "core/startup/console_text.h"
#include "core/system_events/system_events.h"
#include "core/tray/notifier.h"
#include "core/tray/tray_icon.h"
#include "i18n/translate.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/pipe_endpoint.h"

namespace sorrelvox {

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t OPEN_WINDOW_RETRY_MS = 2000;
constexpr auto DEVICE_RELOAD_CLAIM = 500ms;

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.main");
  return instance;
}

void print_line(const std::string& line) {
  std::printf("%s%s\n", std::string(CONSOLE_PREFIX).c_str(), line.c_str());
  std::fflush(stdout);
}

bool stream_phase(Phase phase) {
  return phase == Phase::Initialized || phase == Phase::Recording;
}

// The input devices' names, read on the driver thread and at start, read
// on the pipe's thread and the workers: swapped whole.
class DeviceCache {
 public:
  void replace(std::vector<std::string> names) {
    std::atomic_store(&names_, std::make_shared<const std::vector<std::string>>(std::move(names)));
  }
  std::vector<std::string> names() const { return *std::atomic_load(&names_); }

 private:
  std::shared_ptr<const std::vector<std::string>> names_ =
      std::make_shared<const std::vector<std::string>>();
};

ipc::Message device_list_message(const std::vector<std::string>& inputs) {
  ipc::Message message;
  message["type"] = "device_list_changed";
  message["inputs"] = inputs;
  message["outputs"] = ipc::Message::array();
  return message;
}

// The Wayland notice's texts, in the interface language.
std::pair<std::string, std::string> wayland_notice() {
  if (i18n::current_language() == "en") {
    return {"Sorrelvox needs an X11 session",
            "Under Wayland, its hotkeys and paste reach only X11 windows. Sign in to an X11 "
            "(Xorg) session."};
  }
  return {"Sorrelvox нужен сеанс X11",
          "В сеансе Wayland горячие клавиши и вставка доходят только до окон X11. Войдите в "
          "сеанс X11 (Xorg)."};
}

}  // namespace

bool is_wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type != nullptr && std::string_view(type) == "wayland";
}

int run_core_process(CoreProcessOptions options) {
  // Before any thread exists, so only the interrupt watcher sees Ctrl+C.
  platform::hold_console_interrupts();
  const auto print = options.print ? options.print : print_line;

  // Without a desktop the core still starts as far as the input hook, which
  // then reports it; delivery is not built for a display that is not there.
  if (platform::desktop_unreachable()) options.core.desktop = false;

  Notifier notifier;
  auto customize = std::move(options.core.customize);
  options.core.customize = [&notifier, customize](DriverDeps& deps) {
    deps.notify = [&notifier](ErrorCode code) { notifier.notify(code); };
    if (customize) customize(deps);
  };
  Core core(std::move(options.core));
  Driver& driver = core.driver();
  if (const auto& backup = core.corrupt_config_backup()) {
    print("конфиг был повреждён; сохранён как " + backup->filename().string());
  }

  DeviceCache devices;
  devices.replace(input_device_names(core.audio_library()));
  if (!options.ui.list_input_devices) {
    options.ui.list_input_devices = [&devices] { return devices.names(); };
  }
  std::unique_ptr<AutostartSwitch> autostart;
  if (options.ui.autostart == nullptr) {
    // $XDG_CONFIG_HOME: where the program's own settings folder lives.
    autostart = make_default_autostart(core.folders().roaming.parent_path());
    options.ui.autostart = autostart.get();
  }
  UiLink link(core, std::move(options.ui));
  try {
    link.start();
  } catch (const platform::PipeBusy&) {
    print("ядро уже запущено");
    return CORE_EXIT_ALREADY_RUNNING;
  }

  if (const std::size_t pending = driver.enqueue_startup_pending(); pending > 0) {
    print(pending_line(pending));
  }

  const auto start_hooks =
      options.start_hooks ? options.start_hooks : [] { return platform::desktop_unreachable(); };
  if (const auto failure = start_hooks()) {
    print("хук не установился: " + *failure);
    link.stop();
    return CORE_EXIT_NO_HOOK;
  }

  std::atomic<bool> exit_posted{false};
  const auto post_exit = [&driver, &exit_posted] {
    if (!exit_posted.exchange(true)) driver.post(ev::Exit{});
  };
  platform::ConsoleInterrupt interrupt([&driver] { driver.post(ev::Exit{}); });
  std::unique_ptr<platform::ConsoleLines> console;
  if (options.console && platform::ConsoleLines::available()) {
    console = std::make_unique<platform::ConsoleLines>([post_exit](const std::string& line) {
      if (is_exit_command(line)) post_exit();
    });
  }

  // The settings window, raised from the driver thread.
  std::function<void()> show_main_window = [&link, &driver] {
    link.ui_host().ensure_running();
    if (!link.server().send(ipc::open_window())) {
      driver.scheduler().at(driver.deps().now_ms() + OPEN_WINDOW_RETRY_MS,
                            [&link] { link.server().send(ipc::open_window()); });
    }
  };

  std::unique_ptr<platform::DesktopShell> shell =
      options.make_shell ? options.make_shell() : nullptr;
  const bool shell_started = shell && shell->start(SHELL_START_TIMEOUT);
  std::unique_ptr<TrayIcon> tray;
  std::unique_ptr<TrayNotifySink> tray_sink;
  if (shell_started && shell->tray() != nullptr) {
    tray = std::make_unique<TrayIcon>(
        *shell->tray(), platform::system_clock(), [&link] { return link.menu_bridge().provide(); },
        [&link](int command) { link.menu_bridge().route_click(command); },
        [&driver, &show_main_window] { driver.post_job(show_main_window); });
    if (tray->add()) {
      tray_sink = std::make_unique<TrayNotifySink>(*tray);
      notifier.set_tray(tray_sink.get());
    } else {
      logger().warning("tray icon failed to add; continuing without it");
    }
  } else if (!shell_started) {
    logger().warning("hidden window failed to start; continuing without a tray");
  }

  platform::SystemEventSource* source = shell_started ? shell->system_events() : nullptr;
  SystemEventOps ops;
  ops.post_event = [&driver](Event event) { driver.post(std::move(event)); };
  ops.post_job = [&driver](std::function<void()> job) { driver.post_job(std::move(job)); };
  ops.stream_open = [&driver, &core] {
    return stream_phase(driver.state()->phase) || core.audio_library().probe_active();
  };
  ops.reload_devices = [&core, &devices, &link] {
    if (!core.audio_library().reload(DEVICE_RELOAD_CLAIM)) {
      logger().warning("device reload skipped: the microphone probe holds PortAudio");
      return;
    }
    devices.replace(input_device_names(core.audio_library()));
    link.server().send(device_list_message(devices.names()));
  };
  ops.reinstall_hook = [&driver] {
    if (driver.deps().request_hook_reinstall) driver.deps().request_hook_reinstall();
  };
  ops.reset_watchdog = [] {};
  ops.block_shutdown = [source] {
    if (source != nullptr) source->block_shutdown(std::string(SHUTDOWN_BLOCK_REASON));
  };
  ops.unblock_shutdown = [source] {
    if (source != nullptr) source->unblock_shutdown();
  };
  ops.release_sleep_delay = [source] {
    if (source != nullptr) source->release_sleep_delay();
  };
  SystemEvents system_events(std::move(ops));
  if (source != nullptr) system_events.register_with(*source);

  driver.deps().publish_state = [&](const State& state) {
    const services::PublishPlan plan =
        services::plan_publish(phase_name(state.phase), state.enabled, core.gate().offline(),
                               static_cast<std::int64_t>(state.queue.size()));
    const std::int64_t waiting = plan.count_waiting ? core.store().count_waiting() : 0;
    if (tray) tray->set_state(plan.tray_state, tray_tooltip_for(plan.tray_state, waiting));
    if (plan.raise_ui) link.ui_host().ensure_running();
    if (!stream_phase(state.phase)) system_events.on_idle();
    link.server().send(plan.frame());
  };
  driver.deps().history_changed = [&link] { link.server().send(ipc::history_changed()); };

  if (!core.config().wizard_done) {
    logger().info("first run: raising the interface for the wizard");
    link.ui_host().ensure_running();
  }
  if (is_wayland_session()) {
    const auto [title, text] = wayland_notice();
    logger().warning("the session is Wayland: global keys and paste reach only X11 windows");
    print(title + ": " + text);
    if (tray) tray->notify(title, text, "warning");
  }
  const auto bindings = core.config().bindings.find("ptt");
  print(ready_line(bindings != core.config().bindings.end() ? bindings->second
                                                            : std::vector<std::string>{}));

  core.run();

  // Shut-down, in order: the icon, the pipe and the interface, the window,
  // the console, the transcriptions (aborted, so no worker outlives the
  // driver that it posts to).
  notifier.set_tray(nullptr);
  if (tray) tray->remove();
  tray.reset();
  link.stop();
  if (source != nullptr) source = nullptr;
  if (shell) shell->stop(3000ms);
  console.reset();
  core.stop_transcriptions();
  return CORE_EXIT_OK;
}

}  // namespace sorrelvox
