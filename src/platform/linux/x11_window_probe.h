#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/focus.h"

namespace sorrelvox::platform {
class AtspiBridge;
}

namespace sorrelvox::platform::x11 {

class Connection;

// Window and process facts on an X11 desktop.
// - The foreground window is the window manager's _NET_ACTIVE_WINDOW; with
//   no window manager, the top-level window holding the X input focus.
// - The focused control is the X input focus window when it lies inside the
//   foreground window.
// - The class is the class part of WM_CLASS; the process is _NET_WM_PID of a
//   client on this machine, its image /proc/<pid>/exe (else its comm name).
// - "Elevated" stands for a process of another user than ours (or root when
//   we are not): X lets any client type into any window, but this keeps the
//   Windows rule that input does not flow upwards.
// - A password field is recognised through the accessibility layer (the
//   focused object's role), when one is given.
// Thread-safe; each call is a few round trips to the display.
class X11WindowProbe final : public WindowProbe {
 public:
  // `display_name` empty means $DISPLAY. Throws std::runtime_error when the
  // display cannot be opened.
  explicit X11WindowProbe(const std::string& display_name = {},
                          std::shared_ptr<AtspiBridge> accessibility = nullptr);
  ~X11WindowProbe() override;

  std::optional<WindowId> foreground_window() override;
  std::optional<WindowId> focused_control(WindowId top) override;
  std::int64_t window_pid(WindowId window) override;
  std::optional<std::string> class_name(WindowId window) override;
  std::optional<std::string> process_image_path(std::int64_t pid) override;
  bool is_password_control(std::optional<WindowId> focus, WindowId top) override;
  ElevationProbe probe_elevation(std::int64_t pid) override;
  std::int64_t own_pid() override;
  void bring_to_front(WindowId window) override;

 private:
  std::optional<WindowId> foreground_locked();
  bool supports_active_window();
  std::uint64_t top_level_of(std::uint64_t window);
  std::uint64_t client_of(std::uint64_t frame);
  bool is_inside(std::uint64_t window, std::uint64_t top);

  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
  std::shared_ptr<AtspiBridge> accessibility_;
  std::string host_name_;
};

// Process facts that need no display.
std::optional<std::string> linux_process_image(std::int64_t pid);
ElevationProbe linux_process_elevation(std::int64_t pid);

}  // namespace sorrelvox::platform::x11
