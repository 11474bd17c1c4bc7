/*
 * Wraps an Xlib connection so that protocol errors and a lost server become values the caller can
 * test. The error handler writes the latest code to a thread-local, which ErrorTrap clears and
 * reads between two round trips. Property reads run inside such a trap, so a window that vanished
 * yields nullopt. Losing the server clears an atomic flag that property() checks before sending
 * anything.
 */
#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>

#include <climits>
#include <mutex>
#include <stdexcept>

namespace sorrelvox::platform::x11 {
namespace {

// The error code of the latest protocol error on this thread's connection,
// 0 when none. Each connection is used by one thread, so thread-local is
// exactly the right scope.
thread_local int last_error_code = 0;

int on_error(Display*, XErrorEvent* event) {
  last_error_code = event->error_code;
  return 0;
}

}  // namespace

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(on_error); });
}

Connection::Connection(const std::string& display_name) {
  install_error_handler();
  display_ = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
  // Replaces Xlib's default exit for this display. Xlib keeps the raw pointer, so the object must
  // stay at one address while the display is open.
  XSetIOErrorExitHandler(display_, &Connection::on_io_error_exit, this);
  root_ = DefaultRootWindow(display_);
}

Connection::~Connection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void Connection::on_io_error_exit(Display*, void* self) {
  static_cast<Connection*>(self)->alive_.store(false, std::memory_order_release);
}

Atom Connection::atom(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  const Atom value = XInternAtom(display_, name, False);
  atoms_.emplace(name, value);
  return value;
}

std::optional<Connection::Property> Connection::property(Window window, Atom name, Atom type,
                                                         bool remove) {
  if (!alive()) return std::nullopt;
  ErrorTrap trap(display_);
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, hence the division by 4. If the stored type differs from the
  // requested one, the server returns the actual type with no items and deletes nothing.
  const int status =
      XGetWindowProperty(display_, window, name, 0, LONG_MAX / 4, remove ? True : False, type,
                         &actual_type, &format, &count, &remaining, &data);
  const bool failed = trap.failed();
  if (status != Success || failed || actual_type == None) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  Property result;
  result.type = actual_type;
  result.format = format;
  if (data != nullptr) {
    if (format == 8) {
      result.bytes.assign(data, data + count);
    } else if (format == 16) {
      const auto* shorts = reinterpret_cast<const short*>(data);
      result.items.assign(shorts, shorts + count);
    } else if (format == 32) {
      // Xlib stores each 32-bit item in a long, 8 bytes on 64-bit Linux, so count is items, not
      // bytes.
      const auto* longs = reinterpret_cast<const long*>(data);
      result.items.assign(longs, longs + count);
    }
    XFree(data);
  }
  return result;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), saved_(last_error_code) {
  install_error_handler();
  // Errors from earlier requests arrive during this sync and are wiped by the reset below, so they
  // aren't blamed on the trapped ones.
  XSync(display_, False);
  last_error_code = 0;
}

ErrorTrap::~ErrorTrap() {
  // Restoring the saved code lets traps nest: an inner failure doesn't make the outer trap report
  // one.
  last_error_code = saved_;
}

bool ErrorTrap::failed() {
  XSync(display_, False);
  return last_error_code != 0;
}

}  // namespace sorrelvox::platform::x11
