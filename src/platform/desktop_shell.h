#pragma once

// The core's place on the desktop: its event thread ("sorrelvox-window"),
// the tray icon and the power, session and device notifications. On
// Windows the hidden top-level window with its message pump; on Linux a
// GLib loop over the X connection, the system bus and the device folder.
//
// Thread rule: start, stop and the accessors on the thread that owns the
// shell (the core's main thread); what the parts say for their own calls.
// Failure form: `start` answers false when the event thread could not be
// set up; `tray` is null when no tray can be shown at all (no display).

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/system_event_source.h"
#include "platform/tray_host.h"

namespace sorrelvox::platform {

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Creates the window (or the loop) and waits up to `timeout` for it.
  virtual bool start(std::chrono::milliseconds timeout) = 0;
  virtual TrayHost* tray() = 0;
  virtual SystemEventSource* system_events() = 0;
  // Ends the event thread, waiting up to `timeout`.
  virtual void stop(std::chrono::milliseconds timeout) = 0;
};

std::unique_ptr<DesktopShell> make_desktop_shell();

// Why the desktop cannot be reached for input hooks and delivery ("no X
// display :5"), or nullopt when it can.
std::optional<std::string> desktop_unreachable();

}  // namespace sorrelvox::platform
