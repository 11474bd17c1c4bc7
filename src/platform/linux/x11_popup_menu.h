#pragma once

// The tray's right-click menu and its tooltip on X11, drawn by the program
// itself (no toolkit in the core): override-redirect windows with Xft text.
// Loop thread only; the font is loaded at the first use, so an idle core
// never pays for it.

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/tray_host.h"

namespace sorrelvox::platform::linux_shell {

class X11PopupMenu {
 public:
  explicit X11PopupMenu(Display* display);
  ~X11PopupMenu();
  X11PopupMenu(const X11PopupMenu&) = delete;
  X11PopupMenu& operator=(const X11PopupMenu&) = delete;

  // Shows `items` at (x, y) on the root window and runs until the menu
  // closes: the chosen command, or 0 (Escape, a click outside).
  int run(const std::vector<TrayMenuItem>& items, int x, int y);

  // A one-line tooltip near (x, y); hidden again by hide_tip.
  void show_tip(const std::string& text, int x, int y);
  void hide_tip();

 private:
  bool load_fonts();
  struct Row {
    int top;
    int height;
  };
  void paint(Window window, const std::vector<TrayMenuItem>& items, const std::vector<Row>& rows,
             int width, int highlighted);

  Display* display_;
  int screen_;
  XftFont* font_ = nullptr;
  XftFont* bold_ = nullptr;
  Window tip_ = None;
};

}  // namespace sorrelvox::platform::linux_shell
