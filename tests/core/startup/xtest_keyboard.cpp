/*
 * Sends fake key events to the X server over a display connection of its own, looking up the
 * keycode for the keysym on each call.
 */
#include "xtest_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace sorrelvox::x11test {

struct XTestKeyboard::Impl {
  Display* display = nullptr;
};

XTestKeyboard::XTestKeyboard() : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(nullptr);
  // Throwing here means the destructor never runs, so XCloseDisplay is not called with a null
  // display.
  if (impl_->display == nullptr) throw std::runtime_error("no test display");
}

XTestKeyboard::~XTestKeyboard() {
  XCloseDisplay(impl_->display);
}

void XTestKeyboard::key(unsigned long keysym, bool pressed) {
  XTestFakeKeyEvent(impl_->display, XKeysymToKeycode(impl_->display, keysym),
                    pressed ? True : False, CurrentTime);
  XFlush(impl_->display);
}

void XTestKeyboard::set_repeat(unsigned long keysym, bool on) {
  XKeyboardControl control{};
  control.key = XKeysymToKeycode(impl_->display, keysym);
  control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
  XChangeKeyboardControl(impl_->display, KBKey | KBAutoRepeatMode, &control);
  // XSync waits until the server has handled the change, where XFlush would only send it.
  XSync(impl_->display, False);
}

}  // namespace sorrelvox::x11test
