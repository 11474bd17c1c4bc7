/*
 * Plays a second X client inside the test process that claims CLIPBOARD and serves one text
 * together with the hint. The constructor does its whole setup on the caller's thread: it
 * connects, interns the atoms, claims the selection and checks the claim. Only then does it start
 * the serving thread, which alone uses the connection until the destructor has joined it. Each
 * request runs from the event loop into one answer, which stores the data on the requestor's
 * window and then notifies it.
 */
#include "secret_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/x11/test_desktop.h"

namespace sorrelvox::x11test {

class SecretClipboardOwner::Server {
 public:
  explicit Server(std::string text)
      : text_(std::move(text)), display_(XOpenDisplay(TestDesktop::get().display().c_str())) {
    if (display_ == nullptr) throw std::runtime_error("the test desktop cannot be reached");
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    hint_ = XInternAtom(display_, "x-kde-passwordManagerHint", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    // Asking for the owner is a round trip, so the claim has been processed by the time the answer
    // arrives. The result is stored before the thread starts, so reading it later needs no lock.
    took_ = XGetSelectionOwner(display_, clipboard_) == window_;
    // The connection belongs to the serving thread from here on.
    thread_ = std::thread([this] { serve(); });
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() {
    // The order matters: the thread notices the flag after at most one 20 ms poll, and the display
    // may be closed only once nobody uses it. Closing also destroys the window, which gives up the
    // selection.
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }

  bool took() const { return took_; }

 private:
  void serve() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
      }
      // Xlib may already hold events it has read from the socket, and poll would not wake for
      // those, so the queue is drained first.
      pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
      poll(&pfd, 1, 20);
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    // Older clients may send None as the property; by ICCCM convention the target's name then
    // serves as the property.
    const Atom property = request.property == None ? request.target : request.property;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = property;
    if (request.target == targets_) {
      // Xlib expects format 32 data as an array of long, even where long has 64 bits.
      std::vector<long> list{static_cast<long>(targets_), static_cast<long>(utf8_),
                             static_cast<long>(hint_)};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()),
                      static_cast<int>(list.size()));
    } else if (request.target == utf8_) {
      put(request.requestor, property, utf8_, text_);
    } else if (request.target == hint_) {
      put(request.requestor, property, hint_, "secret");
    } else {
      reply.xselection.property = None;
    }
    // The notification goes out after the property is written, because the requestor reads the
    // property as soon as it is notified.
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  void put(Window requestor, Atom property, Atom type, const std::string& bytes) {
    XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  }

  std::string text_;
  Display* display_;
  Window window_ = None;
  Atom clipboard_ = None, targets_ = None, utf8_ = None, hint_ = None;
  bool took_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

SecretClipboardOwner::SecretClipboardOwner(std::string text)
    : server_(std::make_unique<Server>(std::move(text))) {}

SecretClipboardOwner::~SecretClipboardOwner() = default;

bool SecretClipboardOwner::took_ownership() const {
  return server_->took();
}

}  // namespace sorrelvox::x11test
