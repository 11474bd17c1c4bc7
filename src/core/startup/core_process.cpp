/*
 * Assembles the core process on the calling thread, runs the driver loop and takes the parts down
 * again. The parts know each other through lambdas that mostly hold references to locals of
 * run_core_process, so the order of declaration decides what outlives what, and some lambdas refer
 * to pointers that are filled further down. Work from the hook thread, the console and the tray
 * reaches the driver as posted events or jobs. A busy pipe or a failed hook ends the start before
 * the loop is entered.
 */
#include "core/startup/core_process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/assembly/delivery_stack.h"
#include "core/audio/devices.h"
#include "core/autostart/default_autostart.h"
#include "core/hooks/hook_thread.h"
#include "core/hooks/watchdog.h"
#include "core/hotkeys/captured_binding.h"
#include "core/hotkeys/hotkey_actions.h"
#include "core/hotkeys/hotkey_capture.h"
#include "core/ipc/messages.h"
#include "core/machine/states.h"
#include "core/services/json_values.h"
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

// The wait before the single second attempt to send the open-window message.
constexpr std::int64_t OPEN_WINDOW_RETRY_MS = 2000;
constexpr auto DEVICE_RELOAD_CLAIM = 500ms;
// The failure text in run_core_process spells this out as "5 s"; change both together.
constexpr auto HOOK_READY_TIMEOUT = 5000ms;
constexpr auto HOOK_STOP_TIMEOUT = 2000ms;

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.main");
  return instance;
}

void print_line(const std::string& line) {
  // The prefix is a string_view, which promises no terminating zero, so it is copied into a
  // std::string for %s.
  std::printf("%s%s\n", std::string(CONSOLE_PREFIX).c_str(), line.c_str());
  std::fflush(stdout);
}

// The phases in which the audio stream counts as open. The system events use it to ask whether a
// stream is open, and publish_state uses it to tell when the core is idle, so both must keep the
// same answer.
bool stream_phase(Phase phase) {
  return phase == Phase::Initialized || phase == Phase::Recording;
}

// The input devices' names, read on the driver thread and at start, read
// on the pipe's thread and the workers: swapped whole.
class DeviceCache {
 public:
  // Builds the new list first and swaps only the pointer, so a reader sees either the old list or
  // the new one, not a mixture.
  void replace(std::vector<std::string> names) {
    std::atomic_store(&names_, std::make_shared<const std::vector<std::string>>(std::move(names)));
  }
  // Returns a copy, so the caller's list stays valid after a later replace.
  std::vector<std::string> names() const { return *std::atomic_load(&names_); }

 private:
  // Starts as an empty list and not as a null pointer, because names() dereferences it without a
  // check.
  std::shared_ptr<const std::vector<std::string>> names_ =
      std::make_shared<const std::vector<std::string>>();
};

ipc::Message device_list_message(const std::vector<std::string>& inputs) {
  ipc::Message message;
  message["type"] = "device_list_changed";
  message["inputs"] = inputs;
  // Outputs are not listed here; the field is always an empty array.
  message["outputs"] = ipc::Message::array();
  return message;
}

// Stores a captured binding in the live configuration (saved before it is
// taken over) and only then gives the driver, and so the hook, the new table.
std::vector<std::string> store_captured_binding(SharedConfig& config, Driver& driver, Action action,
                                                std::optional<int> slot, const Binding& binding) {
  std::vector<std::string> stored;
  std::shared_ptr<const BindingTable> table;
  config.update([&](Config& next) {
    stored = apply_captured_binding(
        next, [](Config&) {},
        [&table](std::shared_ptr<const BindingTable> built) { table = std::move(built); }, action,
        slot, binding);
  });
  // The table is set only if the builder callback ran during the update. Otherwise it is still
  // null and the driver keeps the table it has.
  if (table) driver.set_bindings(std::move(table));
  return stored;
}

// Null both for a message that is not an object and for a missing key. The pointer leads into the
// message, so it is valid only as long as the message is.
const services::Json* field(const services::Json& message, const char* name) {
  if (!message.is_object()) return nullptr;
  const auto it = message.find(name);
  return it == message.end() ? nullptr : &*it;
}

// The Wayland notice's texts, in the interface language.
std::pair<std::string, std::string> wayland_notice() {
  // Only "en" gets the English text; any other language code falls through to the Russian one.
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

// An exact match: an unset variable or another spelling, such as "Wayland", gives false.
bool is_wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type != nullptr && std::string_view(type) == "wayland";
}

// Returns early with its own exit code when the pipe is taken or the hook fails; otherwise it
// stays in core.run() until the driver loop ends. Anything a callback captures by reference must
// be declared so that it still exists whenever that callback can run.
int run_core_process(CoreProcessOptions options) {
  // Before any thread exists, so only the interrupt watcher sees Ctrl+C.
  platform::hold_console_interrupts();
  const auto print = options.print ? options.print : print_line;

  // Without a desktop the core still starts as far as the input hook, which
  // then reports it; delivery is not built for a display that is not there.
  if (platform::desktop_unreachable()) options.core.desktop = false;

  // Declared before the core, whose driver calls it by reference, so it is destroyed after it.
  Notifier notifier;
  auto customize = std::move(options.core.customize);
  // Wraps the caller's customize and runs it last, so the caller can still replace the notify set
  // here.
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
  // Filled before the link starts, so the first request for the device list already finds names.
  devices.replace(input_device_names(core.audio_library()));
  if (!options.ui.list_input_devices) {
    options.ui.list_input_devices = [&devices] { return devices.names(); };
  }
  // Owns the default switch while the link's options carry only a raw pointer to it. It is
  // declared before the link and so outlives it.
  std::unique_ptr<AutostartSwitch> autostart;
  if (options.ui.autostart == nullptr) {
    // $XDG_CONFIG_HOME: where the program's own settings folder lives.
    autostart = make_default_autostart(core.folders().roaming.parent_path());
    options.ui.autostart = autostart.get();
  }
  // The capture of a new binding: its verbs arrive on the read thread, its
  // keys from the hook thread; built once the server it answers through is.
  std::unique_ptr<HotkeyCapture> capture;
  // Refers to the still empty pointer, hence the null check. Any kind but "capture_hotkey_start"
  // is treated as a stop. The nullopt means that nothing is answered from here; replies leave
  // through the capture's own send.
  options.ui.hotkey_capture = [&capture](
                                  std::string_view kind,
                                  const services::Json& message) -> std::optional<services::Json> {
    if (!capture) return std::nullopt;
    const auto rid = services::request_id(message);
    if (kind == "capture_hotkey_start") {
      const services::Json* action = field(message, "action");
      const services::Json* slot = field(message, "slot");
      // A missing action or slot is passed on as JSON null, leaving HotkeyCapture to deal with it.
      capture->start(rid, action ? *action : services::Json(), slot ? *slot : services::Json());
    } else {
      capture->stop(rid);
    }
    return std::nullopt;
  };
  // A dead interface must never leave keys swallowed.
  options.ui.on_disconnect = [&capture] {
    if (capture) capture->cancel_on_disconnect();
  };
  // The interface options are moved away here, so every callback in them must be set above this
  // line.
  UiLink link(core, std::move(options.ui));

  // The settings window, raised from the driver thread.
  std::function<void()> show_main_window = [&link, &driver] {
    // The interface may have only just been started and not be connected yet, so a failed send is
    // tried once more: failing at 10000 ms, it is repeated at 12000 ms. The second result is
    // ignored. Since this uses the driver's scheduler, callers on other threads post it as a job,
    // as the tray does.
    link.ui_host().ensure_running();
    if (!link.server().send(ipc::open_window())) {
      driver.scheduler().at(driver.deps().now_ms() + OPEN_WINDOW_RETRY_MS,
                            [&link] { link.server().send(ipc::open_window()); });
    }
  };

  const auto post_job = [&driver](std::function<void()> job) { driver.post_job(std::move(job)); };
  capture = std::make_unique<HotkeyCapture>(HotkeyCapture::Deps{
      .post_job = post_job,
      .schedule_at = [&driver](
                         std::int64_t at_ms,
                         std::function<void()> fn) { driver.scheduler().at(at_ms, std::move(fn)); },
      .now_ms = [&driver] { return driver.deps().now_ms(); },
      .begin_capture = [&driver] { driver.set_capture_mode(true); },
      .end_capture = [&driver] { driver.set_capture_mode(false); },
      .apply_binding =
          [&link, &driver](Action action, std::optional<int> slot, const Binding& binding) {
            return store_captured_binding(link.config(), driver, action, slot, binding);
          },
      .send = [&link](const ipc::Message& message) { return link.server().send(message); }});
  // May be null when there is no desktop, so the clipboard and insert callbacks below test it and
  // throw instead of dereferencing it.
  DeliveryStack* delivery = core.delivery();
  HotkeyActions actions(HotkeyActions::Deps{
      .post_job = post_job,
      .last_shown = [&core] { return core.store().last_shown(); },
      .capture_target = [&driver]() -> std::optional<Target> {
        return driver.deps().capture_target ? driver.deps().capture_target() : std::nullopt;
      },
      .write_clipboard =
          [delivery](std::string_view text) {
            if (delivery == nullptr) throw std::runtime_error("no desktop for the clipboard");
            return delivery->clipboard().write(text);
          },
      .insert =
          [delivery](const Target& target, const ClipboardSnapshot& snapshot,
                     std::string_view text) {
            if (delivery == nullptr) throw std::runtime_error("no desktop to paste into");
            return delivery->inserter().insert(target, snapshot, std::string(text));
          },
      .play_cue =
          [&driver](Cue cue) {
            if (driver.deps().play_cue) driver.deps().play_cue(cue);
          },
      .now_ms = [&driver] { return driver.deps().now_ms(); },
      .wall_ms = [&driver] { return driver.deps().wall_ms(); },
      .toggle = [&driver] { driver.post(ev::PressToggle{}); },
      .show_window = show_main_window});
  // Both run on the hook thread and only post; set before it starts.
  driver.deps().on_action = [&actions](Action action) { actions.on_action(action); };
  // Needs no null check, unlike the interface's callbacks: the capture has been built by now and
  // the hook thread starts later.
  driver.deps().on_capture = [&capture](EdgeEvent kind, KeyCode code, int mods) {
    capture->on_capture_event(kind, code, mods);
  };
  try {
    // Comes before the pending recordings and the hook, so a second core gives up without queuing
    // the former or installing the latter.
    link.start();
  } catch (const platform::PipeBusy&) {
    print("ядро уже запущено");
    return CORE_EXIT_ALREADY_RUNNING;
  }

  if (const std::size_t pending = driver.enqueue_startup_pending(); pending > 0) {
    print(pending_line(pending));
  }

  // The input hook, with the configured bindings, suppression on and no
  // recording; the core does not serve without it.
  std::unique_ptr<platform::HookInjector> injector;
  // Declared after the injector its send_disguise callback uses, so the thread object is destroyed
  // first.
  std::unique_ptr<HookThread> hooks;
  // Begins with the reason the desktop is out of reach, if there is one. In that case nothing is
  // opened and the reason is printed as the hook failure.
  std::optional<std::string> hook_failure = platform::desktop_unreachable();
  if (!hook_failure) {
    try {
      injector = platform::open_hook_injector();
      auto first = std::make_shared<HookSnapshot>();
      first->table = driver.deps().bindings;
      hooks = std::make_unique<HookThread>(
          HookThread::Deps{.backend = options.make_hook_backend(),
                           .on_event = driver.hook_adapter(),
                           .first = std::move(first),
                           .on_died = [&driver] { driver.post(ev::HookDied{}); },
                           .send_disguise = [&injector] { injector->send_disguise(); }});
      hooks->start();
      // Being ready does not yet mean being installed: after a ready thread, install_failed()
      // still gives the reason, or nothing on success. A timeout becomes a failure with its own
      // text.
      hook_failure = hooks->wait_ready(HOOK_READY_TIMEOUT)
                         ? hooks->install_failed()
                         : std::optional<std::string>("not ready within 5 s");
    } catch (const std::exception& error) {
      hook_failure = error.what();
    }
  }
  // Missing desktop, exception, timeout and failed installation all meet here. The thread object
  // is absent if the injector or the backend threw, so it is tested, while the link is already
  // running and has to be stopped.
  if (hook_failure) {
    print("хук не установился: " + *hook_failure);
    if (hooks) hooks->stop(HOOK_STOP_TIMEOUT);
    link.stop();
    return CORE_EXIT_NO_HOOK;
  }
  // Set only now, when the thread object is sure to exist; both this and the reinstall request
  // call it without a check.
  driver.deps().set_hook_snapshot = [&hooks](std::shared_ptr<const HookSnapshot> snapshot) {
    hooks->set_snapshot(std::move(snapshot));
  };
  driver.deps().request_hook_reinstall = [&hooks] { hooks->request_reinstall(); };

  // The watchdog: a probe every 2 s on the driver thread.
  std::unique_ptr<platform::LastInputClock> last_input;
  // The clock is optional. Without it the watchdog reads a last-input tick of 0 and is armed all
  // the same.
  try {
    last_input = platform::open_last_input_clock();
  } catch (const std::exception& error) {
    logger().warning("no last-input clock for the hook watchdog: %s", error.what());
  }
  HookWatchdog watchdog(
      *hooks, HookWatchdog::Ops{
                  .last_input_tick =
                      [&last_input] { return last_input ? last_input->last_input_tick() : 0u; },
                  .send_echo = [&injector] { injector->send_echo(); },
                  // X11 and a plain Windows session have no window
                  // out of the program's reach it can tell apart.
                  .out_of_reach = [] { return false; },
              });
  // Runs the probes through the driver's scheduler and reports a dead hook as the same HookDied
  // event that the hook thread posts itself.
  WatchdogSchedule watchdog_schedule(
      watchdog, WatchdogSchedule::Deps{.schedule_at =
                                           [&driver](std::int64_t at_ms, std::function<void()> fn) {
                                             driver.scheduler().at(at_ms, std::move(fn));
                                           },
                                       .now_ms = [&driver] { return driver.deps().now_ms(); },
                                       .hook_died = [&driver] { driver.post(ev::HookDied{}); }});
  watchdog_schedule.arm();

  std::atomic<bool> exit_posted{false};
  // exchange returns the earlier value, so only the first exit command posts: typing "q" twice
  // gives one Exit event. The copy handed to the console still refers to exit_posted, which
  // therefore has to outlive the console.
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

  std::unique_ptr<platform::DesktopShell> shell =
      options.make_shell ? options.make_shell() : nullptr;
  // False both when there is no shell and when it does not start in time. The core goes on in
  // either case, without a tray or system events.
  const bool shell_started = shell && shell->start(SHELL_START_TIMEOUT);
  std::unique_ptr<TrayIcon> tray;
  std::unique_ptr<TrayNotifySink> tray_sink;
  if (shell_started && shell->tray() != nullptr) {
    tray = std::make_unique<TrayIcon>(
        *shell->tray(), platform::system_clock(), [&link] { return link.menu_bridge().provide(); },
        [&link](int command) { link.menu_bridge().route_click(command); },
        [&driver, &show_main_window] { driver.post_job(show_main_window); });
    // The notifier gets its sink only once the icon is really there.
    if (tray->add()) {
      tray_sink = std::make_unique<TrayNotifySink>(*tray);
      notifier.set_tray(tray_sink.get());
    } else {
      logger().warning("tray icon failed to add; continuing without it");
    }
  } else if (!shell_started) {
    logger().warning("hidden window failed to start; continuing without a tray");
  }

  // Null without a started shell, and possibly with one, so the three shutdown and sleep callbacks
  // below test it.
  platform::SystemEventSource* source = shell_started ? shell->system_events() : nullptr;
  SystemEventOps ops;
  ops.post_event = [&driver](Event event) { driver.post(std::move(event)); };
  ops.post_job = [&driver](std::function<void()> job) { driver.post_job(std::move(job)); };
  // An active microphone probe counts as an open stream too, although the driver's phase does not
  // show it.
  ops.stream_open = [&driver, &core] {
    return stream_phase(driver.state()->phase) || core.audio_library().probe_active();
  };
  ops.reload_devices = [&core, &devices, &link] {
    // If the claim fails, the old names stay in the cache and no message goes out. After a
    // successful reload the cache is replaced before the interface is told, so a list requested on
    // that message is already the new one.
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
  // After a resume the hook's quiet time is not a sign of death.
  ops.reset_watchdog = [&hooks] { hooks->note_probe_sent(); };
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
  // Registered only after every operation is filled in, since events may call them from then on.
  if (source != nullptr) system_events.register_with(*source);

  // Turns each published state into its outward effects: icon, interface, idle notice and pipe
  // message. plan_publish makes the choices, and this only carries them out. It is set before the
  // loop starts, and all it refers to lives until the loop has ended.
  driver.deps().publish_state = [&](const State& state) {
    const services::PublishPlan plan =
        services::plan_publish(phase_name(state.phase), state.enabled, core.gate().offline(),
                               static_cast<std::int64_t>(state.queue.size()));
    // The store is queried only when the plan asks for the number; otherwise the tooltip is given
    // 0.
    const std::int64_t waiting = plan.count_waiting ? core.store().count_waiting() : 0;
    if (tray) tray->set_state(plan.tray_state, tray_tooltip_for(plan.tray_state, waiting));
    if (plan.raise_ui) link.ui_host().ensure_running();
    // The counterpart of stream_open: tells the system events that the phase no longer holds a
    // stream.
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
  // With no "ptt" entry an empty list is passed, and the line shows a dash in place of the keys.
  print(ready_line(bindings != core.config().bindings.end() ? bindings->second
                                                            : std::vector<std::string>{}));

  // Blocks this thread until the driver loop ends, as the posted Exit events ask it to.
  core.run();

  // Shut-down, in order: the icon, the pipe and the interface, the window,
  // the hook thread, the console, the transcriptions (aborted, so no worker outlives the
  // driver that it posts to).
  notifier.set_tray(nullptr);
  if (tray) tray->remove();
  // Must follow the notifier's release of its sink, which refers to this icon.
  tray.reset();
  link.stop();
  if (source != nullptr) source = nullptr;
  if (shell) shell->stop(3000ms);
  // These callbacks refer to the hook thread object, which is destroyed before the core that
  // stores them, so they are emptied first.
  driver.deps().set_hook_snapshot = nullptr;
  driver.deps().request_hook_reinstall = nullptr;
  driver.deps().on_action = nullptr;
  driver.deps().on_capture = nullptr;
  // A thread that does not end in time is only logged; the shut-down goes on and the exit code
  // stays 0.
  if (!hooks->stop(HOOK_STOP_TIMEOUT)) logger().warning("the hook thread did not end in time");
  console.reset();
  core.stop_transcriptions();
  return CORE_EXIT_OK;
}

}  // namespace sorrelvox
