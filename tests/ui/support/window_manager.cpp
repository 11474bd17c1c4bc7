/*
 * Starts a window manager on the test desktop and gives tests ways to act on windows and observe
 * them through Xlib. X clients work asynchronously, so the waiting functions poll server state
 * through wait_until instead of expecting a request to take effect at once. Questions about focus
 * and stacking are settled on top-level windows, found by climbing the window tree, because a
 * window manager may put a client inside a frame of its own.
 */
#include "ui/support/window_manager.h"

#include <X11/Xatom.h>

#include <stdexcept>
#include <thread>

#include "support/x11/test_desktop.h"

namespace sorrelvox::ui::test {

namespace {

// Reads one window id from a property. A missing property, or one of another type, gives nullopt,
// because XA_WINDOW is the only type requested.
std::optional<Window> window_property(Display* display, Window window, const char* name) {
  const Atom atom = XInternAtom(display, name, False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<Window> value;
  // Xlib hands over format 32 items as longs, whatever their size on the wire, so reading a Window
  // here matches the buffer.
  if (data != nullptr && count == 1 && format == 32) value = *reinterpret_cast<Window*>(data);
  if (data != nullptr) XFree(data);
  return value;
}

}  // namespace

// A null name makes XOpenDisplay use the DISPLAY variable, so the test desktop is obtained first.
DisplayHandle open_display() {
  x11test::TestDesktop::get();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("cannot open the test display");
  return DisplayHandle(display);
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout. A
// slow condition can overrun the deadline.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void ensure_window_manager() {
  // The static keeps the child for the rest of the process, and later calls do nothing. If the
  // start throws, the static stays uninitialised and the next call tries again.
  static std::unique_ptr<x11test::Child> manager = [] {
    auto& desktop = x11test::TestDesktop::get();
    x11test::Child::Options options;
    options.argv = {"openbox", "--sm-disable"};
    options.env = desktop.child_env();
    options.stderr_path = (desktop.scratch() / "openbox.log").string();
    auto child = std::make_unique<x11test::Child>(std::move(options));
    DisplayHandle display = open_display();
    const Window root = DefaultRootWindow(display.get());
    const bool up = wait_until(
        [&] {
          // A window manager following EWMH sets this property on the root, so its presence shows
          // that openbox has taken over.
          return window_property(display.get(), root, "_NET_SUPPORTING_WM_CHECK").has_value();
        },
        std::chrono::seconds(10));
    if (!up) throw std::runtime_error("openbox did not take over the test desktop");
    return child;
  }();
}

Window active_window(Display* display) {
  return window_property(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW").value_or(0);
}

bool activate(Display* display, Window window, std::chrono::milliseconds timeout) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: always honoured
  event.xclient.data.l[1] = CurrentTime;
  // The request goes to the root with the substructure masks, since that is where a window manager
  // listens for it.
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return wait_until(
      [&] {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The active window property and the input focus change separately, so both are awaited
        // before keys are sent.
        return active_window(display) == window && focus != None && focus != PointerRoot;
      },
      timeout);
}

// Climbs until the parent is the root, so a framed client yields its frame. None and PointerRoot
// are focus values rather than real windows, and come back unchanged.
Window top_level_of(Display* display, Window window) {
  if (window == None || window == PointerRoot) return window;
  for (;;) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return None;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) return window;
    window = parent;
  }
}

bool stacked_above(Display* display, Window upper, Window lower) {
  const Window upper_top = top_level_of(display, upper);
  const Window lower_top = top_level_of(display, lower);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return false;
  }
  // -1 marks a window not found among the root's children, which makes the answer false.
  int upper_at = -1;
  int lower_at = -1;
  for (unsigned int i = 0; i < count; ++i) {  // bottom to top
    if (children[i] == upper_top) upper_at = static_cast<int>(i);
    if (children[i] == lower_top) lower_at = static_cast<int>(i);
  }
  if (children != nullptr) XFree(children);
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

namespace {

std::string utf8_name(Display* display, Window window) {
  const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // The length counts 32-bit units, so at most 4096 bytes of the title are read.
  if (XGetWindowProperty(display, window, name_atom, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return name;
}

// Searches depth first, because a framed client is not a direct child of the root. A matching
// window that is not viewable is passed over, but its children are still searched.
Window find_named(Display* display, Window under, const std::string& prefix) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count) == 0) return None;
  Window found = None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    if (utf8_name(display, children[i]).rfind(prefix, 0) == 0 &&
        is_viewable(display, children[i])) {
      found = children[i];
    } else {
      found = find_named(display, children[i], prefix);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

// Returns None when the time runs out, so callers check the result.
Window wait_for_window_named(Display* display, const std::string& prefix,
                             std::chrono::milliseconds timeout) {
  Window found = None;
  wait_until(
      [&] {
        found = find_named(display, DefaultRootWindow(display), prefix);
        return found != None;
      },
      timeout);
  return found;
}

bool wait_for_focus_in(Display* display, Window window, std::chrono::milliseconds timeout) {
  const Window owner = top_level_of(display, window);
  return wait_until(
      [&] {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // Comparing top levels lets focus on an inner widget count as focus in the window.
        return top_level_of(display, focus) == owner;
      },
      timeout);
}

bool is_viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  // IsViewable requires every ancestor to be mapped too, so a mapped window inside an unmapped
  // frame does not count.
  return attributes.map_state == IsViewable;
}

}  // namespace sorrelvox::ui::test
