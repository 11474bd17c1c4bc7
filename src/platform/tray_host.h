#pragma once

// One notification-area (tray) icon of the core, shown through the desktop's
// own facility: Shell_NotifyIconW on a hidden top-level window on Windows,
// the freedesktop system-tray protocol (XEmbed) on X11 with balloons as
// freedesktop notifications.
//
// Thread rule: `set_images`, `add`, `remove` and `show_menu` run on the
// thread that owns the host (the core's window thread, or the caller of
// `add` before any event arrives); `modify` and `balloon` may be called
// from any thread and only read what `set_images` stored. The callbacks run
// on the host's event thread and must only hand work to another thread.
//
// Failure form: every call answers false (or 0) when the desktop refused it
// or has no tray; nothing throws. A tray that goes away and comes back
// (Explorer restarting, a new X11 tray manager) gets the icon again with the
// last image and tooltip, without the caller's help.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace sorrelvox::platform {

// 32 x 32 pixels, top-down rows, 0xAARRGGBB.
using TrayPixels = std::array<std::uint32_t, 32 * 32>;

enum class BalloonLevel { INFO, WARNING, FAILURE };

struct TrayMenuItem {
  int command = 0;
  std::string label;
  bool checked = false;
  bool enabled = true;
  bool is_default = false;

  bool is_separator() const { return command == 0 && label.empty(); }
  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayCallbacks {
  // A single click (a left-button press, or NIN_SELECT): the caller pairs
  // clicks into double clicks itself.
  std::function<void()> on_click;
  // An explicit activation: a double click the desktop recognised, or the
  // keyboard's selection of the icon.
  std::function<void()> on_activate;
  // The context menu was asked for at screen point (x, y).
  std::function<void(int x, int y)> on_menu;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;

  // Where clicks and menu requests go; set once, before `add`.
  virtual void set_callbacks(TrayCallbacks callbacks) = 0;
  // The pictures the icon can show, indexed by look; kept until `remove`.
  virtual void set_images(std::span<const TrayPixels> images) = 0;
  // Shows the icon with image `index`; true when the desktop shows it.
  virtual bool add(std::size_t index, const std::string& tooltip) = 0;
  // Changes the shown image and tooltip; false when the icon is not shown.
  virtual bool modify(std::size_t index, const std::string& tooltip) = 0;
  // A notification with a title and a line; the cue has already sounded,
  // so it is silent.
  virtual bool balloon(const std::string& title, const std::string& text, BalloonLevel level) = 0;
  // Takes the icon away and frees the images.
  virtual void remove() = 0;
  // Shows `items` as a popup menu at (x, y) and blocks until it closes;
  // the chosen command, or 0.
  virtual int show_menu(const std::vector<TrayMenuItem>& items, int x, int y) = 0;
  // The desktop's double-click time in ms; 0 or less when unknown.
  virtual int double_click_ms() const = 0;
  // Whether the taskbar is light (the glyph is then drawn dark).
  virtual bool light_taskbar() const = 0;
};

}  // namespace sorrelvox::platform
