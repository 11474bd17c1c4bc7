#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorrelvox::platform::x11 {

// One Xlib connection, used by one thread only (so no XInitThreads). A lost
// server marks it dead instead of ending the process; nothing is sent on a
// dead connection.
class Connection {
 public:
  // `display_name` empty means $DISPLAY. Throws std::runtime_error when the
  // display cannot be opened.
  explicit Connection(const std::string& display_name = {});
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  Display* display() const noexcept { return display_; }
  Window root() const noexcept { return root_; }
  bool alive() const noexcept { return alive_.load(std::memory_order_acquire); }
  // The atom of that name, interned once.
  Atom atom(const char* name);

  // A property of `window` as raw items (format 8, 16 or 32; 32-bit items
  // come back as longs, as Xlib gives them). nullopt when absent.
  struct Property {
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;  // format 8
    std::vector<long> items;           // format 16 or 32
  };
  // `remove` deletes the property once read (the selection transfer idiom).
  std::optional<Property> property(Window window, Atom name, Atom type = AnyPropertyType,
                                   bool remove = false);

 private:
  static void on_io_error_exit(Display* display, void* self);

  Display* display_ = nullptr;
  Window root_ = None;
  std::atomic<bool> alive_{true};
  std::unordered_map<std::string, Atom> atoms_;
};

// Collects the protocol errors raised by the requests made on this thread
// between its construction and `failed()`, instead of the default handler's
// exit. The handler is process-wide and installed once.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  ~ErrorTrap();
  // Waits for the server to process every request so far; true when any of
  // them failed.
  bool failed();

 private:
  Display* display_;
  int saved_;
};

// Installs the process's non-fatal X error handler (idempotent).
void install_error_handler();

}  // namespace sorrelvox::platform::x11
