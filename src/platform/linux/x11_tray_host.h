#pragma once

// The tray icon on X11: the freedesktop system-tray protocol done directly
// on Xlib. Our own small window docks into the tray manager that owns the
// _NET_SYSTEM_TRAY_S{screen} selection (XEmbed), draws the icon's pixels
// over the tray's background, and takes clicks. When the manager goes away
// the window is taken down; when a new manager announces itself (MANAGER on
// the root window) the icon docks again with its last picture. Balloons are
// freedesktop notifications.
//
// Thread rule: X is touched on the shell loop's thread only; every other
// call marshals to it. Failure form: as TrayHost.

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop_notifications.h"
#include "platform/linux/shell_loop.h"
#include "platform/linux/x11_connection.h"
#include "platform/tray_host.h"

namespace sorrelvox::platform::linux_shell {

class X11PopupMenu;

class X11TrayHost final : public TrayHost {
 public:
  // `display` empty means $DISPLAY. Without a display the host shows
  // nothing (add answers false) but balloons still work.
  X11TrayHost(ShellLoop& loop, DesktopNotifications& notifications, std::string display = {});
  ~X11TrayHost() override;

  void set_callbacks(TrayCallbacks callbacks) override;
  void set_images(std::span<const TrayPixels> images) override;
  bool add(std::size_t index, const std::string& tooltip) override;
  bool modify(std::size_t index, const std::string& tooltip) override;
  bool balloon(const std::string& title, const std::string& text, BalloonLevel level) override;
  void remove() override;
  int show_menu(const std::vector<TrayMenuItem>& items, int x, int y) override;
  int double_click_ms() const override;
  bool light_taskbar() const override;

  // For tests and logs: how often the icon has docked, and waiting for it.
  int dock_count() const;
  bool wait_for_docks(int count, std::chrono::milliseconds timeout) const;
  // The icon's own window (None when not docked).
  unsigned long window() const;

 private:
  // Loop thread only.
  void open(const std::string& display);
  bool pump();
  void handle(XEvent& event);
  void dock();
  void undock();
  void draw();
  void show_tooltip(int x, int y);
  void hide_tooltip();

  ShellLoop& loop_;
  DesktopNotifications& notifications_;
  std::unique_ptr<x11::Connection> x_;
  unsigned watch_ = 0;
  Atom selection_ = None;
  Window manager_ = None;
  Window icon_ = None;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  Colormap colormap_ = None;
  bool argb_ = false;
  int width_ = 0;
  int height_ = 0;
  bool wanted_ = false;  // add called and remove not
  std::unique_ptr<X11PopupMenu> menu_;

  TrayCallbacks callbacks_;
  mutable std::mutex mutex_;
  mutable std::condition_variable docked_changed_;
  std::vector<TrayPixels> images_;
  std::size_t index_ = 0;
  std::string tooltip_text_;
  bool docked_ = false;
  int docks_ = 0;
  unsigned long window_id_ = 0;
};

}  // namespace sorrelvox::platform::linux_shell
