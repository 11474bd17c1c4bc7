/*
 * Opens two connections to the test desktop: one owns the window and receives its events, the
 * other sends XTest input. Once construction ends, a background thread reads the receiving
 * connection and records key and button events under mutex_, while callers send through the other
 * one under send_mutex_. settle() ties the two sides together: it sends markers behind the earlier
 * input, waits until the thread has counted both, and hands over what was recorded before them.
 */
#include "support/x11/event_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/x11/test_desktop.h"

namespace sorrelvox::x11test {
namespace {

// The markers: a key nobody binds, and the middle button (the pointer is
// frozen apart from the keyboard, so each device needs its own).
constexpr unsigned long MARKER_KEYSYM = XK_F12;
// record() takes F12 and this button for markers whoever sent them, so a test cannot use either as
// input it expects back.
constexpr unsigned MARKER_BUTTON = 2;

Display* open_display() {
  Display* display = XOpenDisplay(TestDesktop::get().display().c_str());
  if (display == nullptr) throw std::runtime_error("the test desktop cannot be reached");
  return display;
}

}  // namespace

class EventWindow::Impl {
 public:
  Impl() : display_(open_display()), sender_(open_display()) {
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 40, 40, 200, 120, 0,
                                  BlackPixel(display_, screen), WhitePixel(display_, screen));
    XSelectInput(display_, window_,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     StructureNotifyMask | FocusChangeMask);
    XMapRaised(display_, window_);
    XSync(display_, False);
    // Setting the focus to a window that is not yet viewable is an X error, so MapNotify has to
    // arrive before focus() is called.
    for (;;) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify) break;
    }
    marker_ = XKeysymToKeycode(sender_, MARKER_KEYSYM);
    focus();
    // The pointer over the window, so its buttons land there.
    XWarpPointer(sender_, None, window_, 0, 0, 0, 0, 100, 60);
    XSync(sender_, False);
    // Started last: run() uses display_ without a lock and record() reads marker_, so the
    // constructor must be done with both.
    thread_ = std::thread([this] { run(); });
  }

  ~Impl() {
    // run() notices the flag after its current poll of up to 20 ms. The join must come before the
    // connections close, because the thread uses display_ until then.
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    XCloseDisplay(sender_);
  }

  void focus() {
    std::lock_guard lock(send_mutex_);
    XSetInputFocus(sender_, window_, RevertToParent, CurrentTime);
    XSync(sender_, False);
  }

  unsigned keycode(unsigned long keysym) {
    std::lock_guard lock(send_mutex_);
    return XKeysymToKeycode(sender_, keysym);
  }

  void key(unsigned long keysym, bool pressed) {
    std::lock_guard lock(send_mutex_);
    // The keysym only selects a keycode and no modifiers are added, so an upper-case letter needs
    // its own Shift press.
    XTestFakeKeyEvent(sender_, XKeysymToKeycode(sender_, keysym), pressed ? True : False,
                      CurrentTime);
    XFlush(sender_);
  }

  void button(unsigned number, bool pressed) {
    std::lock_guard lock(send_mutex_);
    XTestFakeButtonEvent(sender_, number, pressed ? True : False, CurrentTime);
    XFlush(sender_);
  }

  std::vector<Received> settle(std::chrono::milliseconds timeout) {
    // The server handles one connection's requests in order, so the marker releases arrive after
    // whatever sender_ sent earlier. A tap the window receives, followed by settle(), thus gives
    // two entries, press and release, and no trace of the markers.
    key(MARKER_KEYSYM, true);
    key(MARKER_KEYSYM, false);
    button(MARKER_BUTTON, true);
    button(MARKER_BUTTON, false);
    std::unique_lock lock(mutex_);
    const bool ok = arrived_.wait_for(lock, timeout,
                                      [this] { return key_markers_ > 0 && button_markers_ > 0; });
    if (!ok) throw std::runtime_error("the markers never reached the window");
    --key_markers_;
    --button_markers_;
    std::vector<Received> before = std::move(before_marker_);
    before_marker_.clear();
    return before;
  }

 private:
  void run() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress || event.type == KeyRelease) {
          record({true, event.type == KeyPress, event.xkey.keycode});
        } else if (event.type == ButtonPress || event.type == ButtonRelease) {
          record({false, event.type == ButtonPress, event.xbutton.button});
        }
      }
      // The inner loop has emptied Xlib's own queue, which poll() cannot see; events left there
      // would wait out the poll. The 20 ms limit lets the loop recheck stop_.
      pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
      poll(&pfd, 1, 20);
    }
  }

  void record(const Received& received) {
    std::lock_guard lock(mutex_);
    const bool key_marker = received.key && received.detail == marker_;
    const bool button_marker = !received.key && received.detail == MARKER_BUTTON;
    if (key_marker || button_marker) {
      // A marker's release closes its half of one settle.
      if (!received.pressed) {
        ++(key_marker ? key_markers_ : button_markers_);
        arrived_.notify_all();
      }
      return;
    }
    before_marker_.push_back(received);
  }

  Display* display_;
  Display* sender_;
  Window window_ = 0;
  unsigned marker_ = 0;
  std::mutex send_mutex_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Received> before_marker_;
  int key_markers_ = 0;
  int button_markers_ = 0;
  std::thread thread_;
};

EventWindow::EventWindow() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
EventWindow::~EventWindow() = default;

unsigned EventWindow::keycode(unsigned long keysym) {
  return impl_->keycode(keysym);
}
void EventWindow::key(unsigned long keysym, bool pressed) {
  impl_->key(keysym, pressed);
}
void EventWindow::tap(unsigned long keysym) {
  impl_->key(keysym, true);
  impl_->key(keysym, false);
}
void EventWindow::button(unsigned number, bool pressed) {
  impl_->button(number, pressed);
}
void EventWindow::focus() {
  impl_->focus();
}
std::vector<EventWindow::Received> EventWindow::settle(std::chrono::milliseconds timeout) {
  return impl_->settle(timeout);
}

}  // namespace sorrelvox::x11test
