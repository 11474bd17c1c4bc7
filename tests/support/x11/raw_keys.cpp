/*
 * Listens for XInput2 raw key events on the root window and keeps them in a growing list. A
 * background thread reads the connection, looks up the name of the source device, asks the
 * callback for its answer and then appends the event under mutex_. wait_for() sleeps until the
 * list is long enough and returns a copy. The connection and the name cache belong to that thread
 * while it runs, so they need no lock.
 */
#include "support/x11/raw_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/x11/test_desktop.h"

namespace sorrelvox::x11test {

class RawKeyListener::Impl {
 public:
  explicit Impl(OnKey on_key) : on_key_(std::move(on_key)) {
    display_ = XOpenDisplay(TestDesktop::get().display().c_str());
    if (display_ == nullptr) throw std::runtime_error("the test desktop cannot be reached");
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)) {
      // The destructor does not run when a constructor throws, so the connection is closed by
      // hand.
      XCloseDisplay(display_);
      throw std::runtime_error("no XInput extension");
    }
    int major = 2;
    int minor = 0;
    XIQueryVersion(display_, &major, &minor);
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    // Master devices only: each key once, with the slave it came from.
    XIEventMask mask{XIAllMasterDevices, sizeof(mask_bits), mask_bits};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    // Once this returns the server has the selection, so keys sent from another connection after
    // construction are not missed.
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }

  ~Impl() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }

  std::vector<Key> wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The list is never cleared, so `count` is a total since construction: after 4 events, waiting
    // for two more takes a count of 6. A timeout is no error here; the shorter list is returned.
    arrived_.wait_for(lock, timeout, [&] { return keys_.size() >= count; });
    return keys_;
  }

 private:
  std::string device_name(int id) {
    if (auto it = names_.find(id); it != names_.end()) return it->second;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display_, id, &count);
    std::string name = (info != nullptr && count > 0) ? info[0].name : "";
    if (info != nullptr) XIFreeDeviceInfo(info);
    names_[id] = name;
    return name;
  }

  void run() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        // XGetEventData() is tried last, and where it is not reached or fails there is nothing to
        // free, so `continue` may bypass XFreeEventData().
        if (cookie->type != GenericEvent || cookie->extension != opcode_ ||
            !XGetEventData(display_, cookie)) {
          continue;
        }
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
          const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
          Key key{raw->detail, cookie->evtype == XI_RawKeyPress, raw->sourceid,
                  device_name(raw->sourceid), false};
          // Called without mutex_ held, so a slow callback does not block wait_for(). The event
          // becomes visible only with its answer in place; without a callback `claimed` stays
          // false.
          if (on_key_) key.claimed = on_key_(key.keycode, key.pressed, key.source_name);
          std::lock_guard lock(mutex_);
          keys_.push_back(key);
          arrived_.notify_all();
        }
        XFreeEventData(display_, cookie);
      }
      pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
      poll(&pfd, 1, 20);
    }
  }

  OnKey on_key_;
  Display* display_ = nullptr;
  int opcode_ = 0;
  std::map<int, std::string> names_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Key> keys_;
  std::thread thread_;
};

RawKeyListener::RawKeyListener(OnKey on_key) : impl_(std::make_unique<Impl>(std::move(on_key))) {}
RawKeyListener::~RawKeyListener() = default;

std::vector<RawKeyListener::Key> RawKeyListener::wait_for(std::size_t count,
                                                          std::chrono::milliseconds timeout) {
  return impl_->wait_for(count, timeout);
}

}  // namespace sorrelvox::x11test
