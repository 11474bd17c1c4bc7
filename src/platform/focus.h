#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sorrelvox::platform {

// A window handle as an integer (HWND on Windows, an X window id on X11).
using WindowId = std::int64_t;

// How an inquiry into a process's elevation ended. Only the backend knows
// which system answers mean what; the decision (a denial counts as elevated,
// any other failure as not) is made above the seam.
enum class ElevationProbe {
  NOT_ELEVATED,
  ELEVATED,
  // The process or its token could not be opened because access was denied.
  ACCESS_DENIED,
  // Anything else failed (the process has exited, a query failed).
  UNKNOWN,
};

// The raw facts about windows and processes that target capture compares.
// Every answer is read fresh; nothing is cached here.
//
// Thread rule: one thread at a time (the driver thread in the core); the
// X11 backend serialises its calls on one display connection. Failure: no
// method throws; what cannot be read answers nullopt, 0, false or
// ElevationProbe::UNKNOWN as each method says, since a window may vanish at
// any moment. `bring_to_front` asks once and promises nothing.
//
// Windows: `foreground_window` is GetForegroundWindow; `focused_control` is
// GetWindowThreadProcessId + GetGUIThreadInfo(...).hwndFocus; `window_pid`
// is GetWindowThreadProcessId; `class_name` is GetClassNameW (256 chars);
// `process_image_path` is QueryFullProcessImageNameW after OpenProcess with
// PROCESS_QUERY_LIMITED_INFORMATION; `is_password_control` tests ES_PASSWORD
// on an Edit/RichEdit focus control; `probe_elevation` is OpenProcess +
// OpenProcessToken + GetTokenInformation(TokenElevation); `bring_to_front`
// is one SetForegroundWindow whose result is ignored.
class WindowProbe {
 public:
  virtual ~WindowProbe() = default;

  // The top-level window in front now; nullopt when there is none.
  virtual std::optional<WindowId> foreground_window() = 0;
  // The control with the keyboard focus in `top`'s thread; nullopt when it
  // cannot be read or there is none.
  virtual std::optional<WindowId> focused_control(WindowId top) = 0;
  // The process owning `window`; 0 when unknown.
  virtual std::int64_t window_pid(WindowId window) = 0;
  // The window's class name; nullopt when it cannot be read or is empty.
  virtual std::optional<std::string> class_name(WindowId window) = 0;
  // The full path (or at least the file name) of the process image.
  virtual std::optional<std::string> process_image_path(std::int64_t pid) = 0;
  // Whether the focused control is a password field.
  virtual bool is_password_control(std::optional<WindowId> focus, WindowId top) = 0;
  virtual ElevationProbe probe_elevation(std::int64_t pid) = 0;
  // This process's id, for the self-elevation test.
  virtual std::int64_t own_pid() = 0;
  // One plain request to bring `window` to the front. Success is judged by
  // reading the foreground afterwards, never by this call.
  virtual void bring_to_front(WindowId window) = 0;
};

// The window probe of the desktop this process runs in. Throws
// std::runtime_error when there is none (no display).
std::unique_ptr<WindowProbe> open_window_probe();

}  // namespace sorrelvox::platform
