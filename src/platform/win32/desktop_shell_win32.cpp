/*
 * Joins the hidden window, the tray host and the system event source into one desktop shell.
 * start() launches the window thread and builds the other two only once the window exists; until
 * then tray() and system_events() return null.
 */
#include <windows.h>

#include <memory>

#include "platform/desktop_shell.h"
#include "platform/win32/hidden_window_win32.h"
#include "platform/win32/system_events_win32.h"
#include "platform/win32/tray_host_win32.h"

namespace sorrelvox::platform {

namespace {

class Win32DesktopShell final : public DesktopShell {
 public:
  bool start(std::chrono::milliseconds timeout) override {
    window_.start();
    // wait_ready() is also true when the window thread gave up, hence the check of the handle.
    if (!window_.wait_ready(timeout) || window_.hwnd() == nullptr) return false;
    tray_ = std::make_unique<win32::Win32TrayHost>(window_);
    events_ = std::make_unique<win32::Win32SystemEvents>(window_);
    return true;
  }
  TrayHost* tray() override { return tray_.get(); }
  SystemEventSource* system_events() override { return events_.get(); }
  void stop(std::chrono::milliseconds timeout) override {
    // The tray goes while its window can still pump messages, the event source after the wait for
    // the window thread.
    tray_.reset();
    window_.stop(timeout);
    events_.reset();
  }
  ~Win32DesktopShell() override { stop(std::chrono::milliseconds(3000)); }

 private:
  win32::HiddenWindow window_;
  std::unique_ptr<win32::Win32TrayHost> tray_;
  std::unique_ptr<win32::Win32SystemEvents> events_;
};

}  // namespace

std::unique_ptr<DesktopShell> make_desktop_shell() {
  return std::make_unique<Win32DesktopShell>();
}

// An interactive Windows session always has its desktop.
std::optional<std::string> desktop_unreachable() {
  return std::nullopt;
}

}  // namespace sorrelvox::platform
