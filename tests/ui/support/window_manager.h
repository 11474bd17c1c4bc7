#pragma once

// The scene for the interface's desktop tests: a window manager on the test
// desktop and the few questions the tests ask the X server, on a connection
// of the test's own.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/x11/child.h"

namespace sorrelvox::ui::test {

// openbox on the test desktop, started on first use, for the whole process.
// Throws std::runtime_error when it does not take over within its deadline.
void ensure_window_manager();

// A connection of the test's own to the test desktop.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;
DisplayHandle open_display();

// The root's _NET_ACTIVE_WINDOW, 0 when unset.
Window active_window(Display* display);
// Asks the window manager to activate `window` and waits until it has.
bool activate(Display* display, Window window, std::chrono::milliseconds timeout);
bool is_viewable(Display* display, Window window);
// A viewable window whose _NET_WM_NAME begins with `prefix`, searched
// through the whole tree until the deadline; None when there is none.
Window wait_for_window_named(Display* display, const std::string& prefix,
                             std::chrono::milliseconds timeout);
// The child of the root that holds `window` (its frame, when the window
// manager gave it one); `window` itself for the root or None.
Window top_level_of(Display* display, Window window);
// Whether the top-level window holding `upper` (its frame, when the window
// manager gave it one) is stacked above the one holding `lower`.
bool stacked_above(Display* display, Window upper, Window lower);
// Waits until the X input focus is inside the top-level window holding
// `window` (a freshly mapped dialog gets it from the window manager a moment
// later).
bool wait_for_focus_in(Display* display, Window window, std::chrono::milliseconds timeout);
// Waits until `condition` holds, processing nothing else; false at the
// deadline.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace sorrelvox::ui::test
