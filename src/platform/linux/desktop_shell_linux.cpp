/*
 * Bundles the tray, the system events and the notifications into one DesktopShell, and tells
 * whether an X display can be opened. start builds the loop first because the tray and the event
 * source hold references to it. The pointers that tray and system_events return are borrowed: null
 * before start and after stop.
 */
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

#include "platform/desktop_shell.h"
#include "platform/linux/desktop_notifications.h"
#include "platform/linux/linux_system_events.h"
#include "platform/linux/shell_loop.h"
#include "platform/linux/x11_tray_host.h"

namespace sorrelvox::platform {

namespace {

class LinuxDesktopShell final : public DesktopShell {
 public:
  bool start(std::chrono::milliseconds) override {
    loop_ = std::make_unique<linux_shell::ShellLoop>();
    tray_ = std::make_unique<linux_shell::X11TrayHost>(*loop_, notifications_);
    events_ = std::make_unique<linux_shell::LinuxSystemEvents>(*loop_);
    return true;
  }
  TrayHost* tray() override { return tray_.get(); }
  SystemEventSource* system_events() override { return events_.get(); }
  // The events go while the loop still runs, since their destructor makes a call on it. A second
  // stop, as from the destructor, finds empty pointers and does nothing.
  void stop(std::chrono::milliseconds) override {
    events_.reset();
    tray_.reset();
    if (loop_) loop_->stop();
    loop_.reset();
  }
  ~LinuxDesktopShell() override { stop({}); }

 private:
  linux_shell::DesktopNotifications notifications_;
  std::unique_ptr<linux_shell::ShellLoop> loop_;
  std::unique_ptr<linux_shell::X11TrayHost> tray_;
  std::unique_ptr<linux_shell::LinuxSystemEvents> events_;
};

}  // namespace

std::unique_ptr<DesktopShell> make_desktop_shell() {
  return std::make_unique<LinuxDesktopShell>();
}

// nullopt means that a display was opened; with DISPLAY set to :5 and no server there, the answer
// is "no X display :5".
std::optional<std::string> desktop_unreachable() {
  const char* name = std::getenv("DISPLAY");
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return std::string("no X display") +
           (name != nullptr && *name != 0 ? std::string(" ") + name : std::string());
  }
  XCloseDisplay(display);
  return std::nullopt;
}

}  // namespace sorrelvox::platform
