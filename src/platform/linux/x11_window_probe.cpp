/*
 * Answers questions about windows and processes from X server replies and from /proc. Calls that
 * use the connection lock mutex_, check that it is alive and then go through private helpers that
 * take no lock themselves. To name an application window, a helper climbs parent links to the
 * child of the root, then searches down for the client window. The process functions need neither
 * the connection nor the lock.
 */
#include "platform/linux/x11_window_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/linux/atspi_bridge.h"
#include "platform/linux/x11_connection.h"

namespace sorrelvox::platform::x11 {
namespace {

// How long bring_to_front watches for its effect (a window manager acts on
// the request asynchronously).
constexpr std::chrono::milliseconds FRONT_SETTLE{150};

struct TreeLinks {
  Window root = None;
  Window parent = None;
};

// The root and parent of `window`; nullopt when the server cannot say.
std::optional<TreeLinks> links_of(Display* dpy, Window window) {
  TreeLinks links;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, window, &links.root, &links.parent, &children, &count)) return std::nullopt;
  // Xlib allocates the child list even though only the links are wanted here.
  if (children != nullptr) XFree(children);
  return links;
}

std::string local_host_name() {
  // The zeroed extra byte keeps a truncated name terminated. An empty result makes window_pid skip
  // its host comparison.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

}  // namespace

// The result is a full path when the exe link is readable and a bare command name otherwise, so
// callers must cope with both.
std::optional<std::string> linux_process_image(std::int64_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string base = "/proc/" + std::to_string(pid);
  char path[PATH_MAX];
  const auto length = readlink((base + "/exe").c_str(), path, sizeof(path) - 1);
  if (length > 0) {
    // readlink adds no terminator, so the string is built from the returned length.
    std::string image(path, static_cast<std::size_t>(length));
    // A replaced binary reads "/usr/bin/app (deleted)"; the name is still it.
    const std::string deleted = " (deleted)";
    // For "/usr/bin/app (deleted)", 22 characters lose the 10 of the suffix and leave
    // "/usr/bin/app". The strict comparison keeps a name from shrinking to nothing.
    if (image.size() > deleted.size() && image.ends_with(deleted)) {
      image.resize(image.size() - deleted.size());
    }
    return image;
  }
  // Another user's process hides its image; its command name is public.
  std::ifstream comm(base + "/comm");
  std::string name;
  if (std::getline(comm, name) && !name.empty()) return name;
  return std::nullopt;
}

// Compares the owner of the process's /proc directory with our effective user. For user 1000, a
// process of 1000 is NOT_ELEVATED and one of user 0 is ACCESS_DENIED; ELEVATED needs both sides to
// be root. A process that has already exited gives UNKNOWN.
ElevationProbe linux_process_elevation(std::int64_t pid) {
  if (pid <= 0) return ElevationProbe::UNKNOWN;
  struct stat info {};
  if (stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) return ElevationProbe::UNKNOWN;
  const uid_t self = geteuid();
  if (info.st_uid == self)
    return self == 0 ? ElevationProbe::ELEVATED : ElevationProbe::NOT_ELEVATED;
  return ElevationProbe::ACCESS_DENIED;
}

X11WindowProbe::X11WindowProbe(const std::string& display_name,
                               std::shared_ptr<AtspiBridge> accessibility)
    : conn_(std::make_unique<Connection>(display_name)),
      accessibility_(std::move(accessibility)),
      host_name_(local_host_name()) {}

// Defined here because the header only forward-declares Connection, and unique_ptr needs the
// complete type to delete it.
X11WindowProbe::~X11WindowProbe() = default;

// Asked afresh on every call, so a window manager that starts or is replaced while we run is
// noticed.
bool X11WindowProbe::supports_active_window() {
  const auto supported = conn_->property(conn_->root(), conn_->atom("_NET_SUPPORTED"), XA_ATOM);
  if (!supported) return false;
  const auto wanted = static_cast<long>(conn_->atom("_NET_ACTIVE_WINDOW"));
  return std::find(supported->items.begin(), supported->items.end(), wanted) !=
         supported->items.end();
}

// With focus in a child of client C inside frame F, the climb stops at F, whose parent is the
// root, and client_of then finds C. None means a window could not be queried on the way, for
// example because it was destroyed meanwhile.
std::uint64_t X11WindowProbe::top_level_of(std::uint64_t window) {
  Display* dpy = conn_->display();
  ErrorTrap trap(dpy);
  Window at = window;
  for (;;) {
    const auto links = links_of(dpy, at);
    if (!links) return None;
    if (links->parent == links->root || links->parent == None) break;
    at = links->parent;
  }
  if (trap.failed()) return None;
  return client_of(at);
}

// Under a reparenting window manager the child of the root is its frame; the
// application's own window is the one below it that carries WM_STATE.
std::uint64_t X11WindowProbe::client_of(std::uint64_t frame) {
  const Atom wm_state = conn_->atom("WM_STATE");
  std::vector<Window> level{static_cast<Window>(frame)};
  // Searches breadth first through the frame, its children and its grandchildren, which bounds the
  // number of round trips.
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<Window> next;
    for (Window w : level) {
      if (conn_->property(w, wm_state)) return w;
      Window root = None;
      Window parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      ErrorTrap trap(conn_->display());
      if (XQueryTree(conn_->display(), w, &root, &parent, &children, &count) && children) {
        next.insert(next.end(), children, children + count);
      }
      if (children != nullptr) XFree(children);
    }
    level = std::move(next);
  }
  // Without WM_STATE on any searched window, as happens when no window manager runs, the starting
  // window is the answer.
  return frame;
}

// A window counts as inside itself. The climb ends at the child of the root, which has been
// compared with `top` by then.
bool X11WindowProbe::is_inside(std::uint64_t window, std::uint64_t top) {
  Display* dpy = conn_->display();
  ErrorTrap trap(dpy);
  Window at = window;
  while (at != None) {
    if (at == top) return true;
    const auto links = links_of(dpy, at);
    if (!links || links->parent == links->root) return false;
    at = links->parent;
  }
  return false;
}

// The caller must hold mutex_; bring_to_front relies on this to poll without locking twice.
std::optional<WindowId> X11WindowProbe::foreground_locked() {
  if (!conn_->alive()) return std::nullopt;
  if (supports_active_window()) {
    const auto active =
        conn_->property(conn_->root(), conn_->atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    // When the window manager supports the property its answer is final: an empty or zero value
    // means no foreground window, and the input focus is not consulted.
    if (!active || active->items.empty() || active->items[0] == 0) return std::nullopt;
    return static_cast<WindowId>(static_cast<unsigned long>(active->items[0]));
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(conn_->display(), &focus, &revert);
  // None and PointerRoot are special focus values, not windows, and the root belongs to no
  // application.
  if (focus == None || focus == PointerRoot || focus == conn_->root()) return std::nullopt;
  const auto top = top_level_of(focus);
  if (top == None) return std::nullopt;
  return static_cast<WindowId>(top);
}

std::optional<WindowId> X11WindowProbe::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_locked();
}

std::optional<WindowId> X11WindowProbe::focused_control(WindowId top) {
  std::lock_guard lock(mutex_);
  if (!conn_->alive()) return std::nullopt;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(conn_->display(), &focus, &revert);
  if (focus == None || focus == PointerRoot) return std::nullopt;
  // The focus may have moved to another application since the caller obtained `top`; such a window
  // is not reported as its control.
  if (!is_inside(focus, static_cast<std::uint64_t>(top))) return std::nullopt;
  return static_cast<WindowId>(focus);
}

// Returns 0 whenever the process is unknown, so callers must test for it before using the pid.
std::int64_t X11WindowProbe::window_pid(WindowId window) {
  std::lock_guard lock(mutex_);
  if (!conn_->alive()) return 0;
  auto w = static_cast<Window>(window);
  auto pid = conn_->property(w, conn_->atom("_NET_WM_PID"), XA_CARDINAL);
  if (!pid || pid->items.empty()) {
    // A focused child window: the owner is the top-level window's.
    const auto top = static_cast<Window>(top_level_of(w));
    if (top == None || top == w) return 0;
    w = top;
    pid = conn_->property(w, conn_->atom("_NET_WM_PID"), XA_CARDINAL);
  }
  if (!pid || pid->items.empty() || pid->items[0] <= 0) return 0;
  // A client of another machine names a process we cannot see.
  if (const auto machine = conn_->property(w, XA_WM_CLIENT_MACHINE, AnyPropertyType);
      machine && machine->format == 8) {
    // `w` is the window that supplied the pid, so host and pid come from the same client. The
    // match is exact, and an empty name on either side skips it.
    std::string host(machine->bytes.begin(), machine->bytes.end());
    host.erase(std::find(host.begin(), host.end(), '\0'), host.end());
    if (!host.empty() && !host_name_.empty() && host != host_name_) return 0;
  }
  return pid->items[0];
}

std::optional<std::string> X11WindowProbe::class_name(WindowId window) {
  std::lock_guard lock(mutex_);
  if (!conn_->alive()) return std::nullopt;
  ErrorTrap trap(conn_->display());
  XClassHint hint{nullptr, nullptr};
  const bool got = XGetClassHint(conn_->display(), static_cast<Window>(window), &hint) != 0;
  std::optional<std::string> result;
  // The text is copied into `result` before Xlib's strings are freed below.
  if (got && hint.res_class != nullptr && hint.res_class[0] != '\0') result = hint.res_class;
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  if (trap.failed()) return std::nullopt;
  return result;
}

std::optional<std::string> X11WindowProbe::process_image_path(std::int64_t pid) {
  return linux_process_image(pid);
}

bool X11WindowProbe::is_password_control(std::optional<WindowId>, WindowId top) {
  if (!accessibility_) return false;
  // window_pid takes mutex_ itself, so this method must not hold it: std::mutex is not recursive.
  const std::int64_t pid = window_pid(top);
  return pid != 0 && accessibility_->focused_is_password(pid);
}

ElevationProbe X11WindowProbe::probe_elevation(std::int64_t pid) {
  return linux_process_elevation(pid);
}

std::int64_t X11WindowProbe::own_pid() {
  return getpid();
}

// Holds mutex_ through the wait, so other calls that need the connection can block for about
// FRONT_SETTLE.
void X11WindowProbe::bring_to_front(WindowId window) {
  std::lock_guard lock(mutex_);
  if (!conn_->alive()) return;
  Display* dpy = conn_->display();
  const auto w = static_cast<Window>(window);
  {
    ErrorTrap trap(dpy);
    if (supports_active_window()) {
      XEvent request{};
      request.xclient.type = ClientMessage;
      request.xclient.window = w;
      request.xclient.message_type = conn_->atom("_NET_ACTIVE_WINDOW");
      request.xclient.format = 32;
      request.xclient.data.l[0] = 2;  // on the user's behalf: they pressed in that window
      request.xclient.data.l[1] = CurrentTime;
      // Sent to the root with the substructure masks because that is where a window manager
      // listens for such requests.
      XSendEvent(dpy, conn_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &request);
    } else {
      // With no window manager to ask, stacking and focus are set directly. The server refuses
      // focus for a window that is not viewable, an error raised while the trap is in place.
      XRaiseWindow(dpy, w);
      XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    }
    trap.failed();
  }
  // Only watch for the outcome; the request itself is never repeated.
  const auto deadline = std::chrono::steady_clock::now() + FRONT_SETTLE;
  // Leaves as soon as the window is in front. Otherwise 150 ms in steps of 5 allows at most about
  // 30 polls, and the caller is not told that the time ran out.
  while (foreground_locked() != window && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace sorrelvox::platform::x11
