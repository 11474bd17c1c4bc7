#pragma once

// The core process from start to end: the engine (Core), the interface's
// side (UiLink), the console, the desktop shell (tray icon, power, session
// and device notifications), publishing the state, the driver loop, and the
// shut-down in order. Exit codes: 0 after a normal end, 3 when the input
// hook could not be installed, 4 when another core already serves the pipe.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/assembly/core.h"
#include "core/ui_link/ui_link.h"
#include "platform/desktop_shell.h"
#include "platform/input_hook.h"

namespace sorrelvox {

inline constexpr int CORE_EXIT_OK = 0;
inline constexpr int CORE_EXIT_NO_HOOK = 3;
inline constexpr int CORE_EXIT_ALREADY_RUNNING = 4;
inline constexpr std::chrono::milliseconds SHELL_START_TIMEOUT{5000};

struct CoreProcessOptions {
  CoreOptions core;
  UiLinkOptions ui;
  // The desktop shell; the platform's by default, none when it answers null.
  std::function<std::unique_ptr<platform::DesktopShell>()> make_shell =
      platform::make_desktop_shell;
  // The input hook's backend, opened on the main thread and run on the hook
  // thread; the desktop's by default. It may throw std::runtime_error (no
  // desktop), which ends the start like a failed installation.
  std::function<std::unique_ptr<platform::InputHookBackend>()> make_hook_backend =
      platform::open_input_hook;
  // Watch the standard input for "q" (when the process has one).
  bool console = true;
  // Where the console lines go (stdout, flushed at once, by default).
  std::function<void(const std::string&)> print;
};

// Runs the whole core on the calling thread; its exit code. A configuration
// or database from a newer build escapes as its error.
int run_core_process(CoreProcessOptions options = {});

// The Wayland notice, once per run: the X11 build's global keys and paste
// reach only X11 windows there.
bool is_wayland_session();

}  // namespace sorrelvox
