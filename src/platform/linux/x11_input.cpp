/*
 * Injects synthetic key presses and releases through XTest and reports whether a modifier is held.
 * The constructor opens its own connection, refuses a display without XTest and collects the
 * keycodes that modifiers_down later tests. send_keys and modifiers_down share that connection
 * under one mutex, so a batch is not interleaved with another call on the same object.
 */
#include "platform/linux/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <stdexcept>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_keys.h"

namespace sorrelvox::platform::x11 {
namespace {

// The keysyms that count as a held modifier: Shift, Control, Alt (VKEY_MENU)
// and the Windows keys, with their X relatives (Meta, AltGr, Hyper).
constexpr KeySym MODIFIER_KEYSYMS[] = {
    XK_Shift_L, XK_Shift_R, XK_Control_L,        XK_Control_R, XK_Alt_L,
    XK_Alt_R,   XK_Meta_L,  XK_Meta_R,           XK_Super_L,   XK_Super_R,
    XK_Hyper_L, XK_Hyper_R, XK_ISO_Level3_Shift,
};

// Collects each keycode that carries a modifier keysym in at least one column of the server's
// keyboard map, so a key that is a modifier only at some shift level still counts.
std::vector<unsigned char> modifier_keycodes(Display* dpy) {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(dpy, &min_code, &max_code);
  int per_code = 0;
  KeySym* map =
      XGetKeyboardMapping(dpy, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  std::vector<unsigned char> codes;
  if (map == nullptr) return codes;
  for (int code = min_code; code <= max_code; ++code) {
    for (int i = 0; i < per_code; ++i) {
      // The map is one flat array with per_code entries per keycode: with min_code 8 and per_code
      // 7, entry 2 of keycode 10 sits at (10 - 8) * 7 + 2 = 16.
      const KeySym sym = map[(code - min_code) * per_code + i];
      if (std::find(std::begin(MODIFIER_KEYSYMS), std::end(MODIFIER_KEYSYMS), sym) !=
          std::end(MODIFIER_KEYSYMS)) {
        codes.push_back(static_cast<unsigned char>(code));
        break;
      }
    }
  }
  XFree(map);
  return codes;
}

}  // namespace

X11SyntheticInput::X11SyntheticInput(const std::string& display_name, OwnInputLedger& ledger,
                                     const Clock& clock)
    : conn_(std::make_unique<Connection>(display_name)), ledger_(ledger), clock_(clock) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(conn_->display(), &event_base, &error_base, &major, &minor)) {
    throw std::runtime_error("the X display has no XTest extension");
  }
  modifier_keycodes_ = modifier_keycodes(conn_->display());
}

X11SyntheticInput::~X11SyntheticInput() = default;

void X11SyntheticInput::send_keys(std::span<const KeyEvent> events) {
  std::lock_guard lock(mutex_);
  if (!conn_->alive()) throw std::runtime_error("the X display is gone");
  Display* dpy = conn_->display();
  // The whole batch is translated before the first event goes out, so a failed lookup cannot leave
  // a chord half pressed.
  std::vector<KeyCode> codes;
  codes.reserve(events.size());
  for (const KeyEvent& event : events) {
    const KeySym sym = keysym_for_vk(event.vk);
    const KeyCode code = sym == 0 ? 0 : XKeysymToKeycode(dpy, sym);
    if (code == 0) throw std::invalid_argument("no key on this desktop for a virtual-key code");
    codes.push_back(code);
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    ledger_.note_sent(codes[i], events[i].down, clock_.monotonic_ms());
    XTestFakeKeyEvent(dpy, codes[i], events[i].down ? True : False, CurrentTime);
  }
  // Returns only once the server has processed the batch.
  XSync(dpy, False);
}

bool X11SyntheticInput::modifiers_down() {
  std::lock_guard lock(mutex_);
  if (!conn_->alive()) return false;
  char keys[32] = {};
  XQueryKeymap(conn_->display(), keys);
  // XQueryKeymap packs one bit per keycode: keycode 50 is bit 2 of byte 6.
  return std::any_of(modifier_keycodes_.begin(), modifier_keycodes_.end(),
                     [&](unsigned char code) { return (keys[code / 8] & (1 << (code % 8))) != 0; });
}

}  // namespace sorrelvox::platform::x11
