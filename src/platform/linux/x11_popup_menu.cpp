/*
 * Draws a popup menu and a tooltip straight onto override-redirect windows, with Xft for the text.
 * run measures the items into rows, places the window on the screen, grabs pointer and keyboard,
 * then handles events itself and blocks its caller until an item is chosen or the menu is
 * dismissed. Both run and show_tip load the fonts before measuring, because layout and painting
 * dereference font_. The tooltip window stays up between calls and is tracked in tip_.
 */
#include "platform/linux/x11_popup_menu.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace sorrelvox::platform::linux_shell {

namespace {

// Another client may hold the pointer or the keyboard for a moment (a
// hotkey still down, a grab that is being let go): try again for a short
// while rather than open a menu that the keyboard cannot reach.
template <class Grab>
bool grab_with_retry(Grab grab) {
  // A hundred tries 5 ms apart block the caller for about half a second at worst before the grab
  // is given up.
  constexpr int ATTEMPTS = 100;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (grab() == GrabSuccess) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A label starts at PAD_X + CHECK_COLUMN - 8 = 24, leaving the room to its left for the check
// mark. The menu is the label width plus 22 + 30 = 52, so a 100 pixel label gives a width of 152
// and 28 free pixels on its right.
constexpr int PAD_X = 10;
constexpr int CHECK_COLUMN = 22;
constexpr int PAD_Y = 5;
constexpr int SEPARATOR_HEIGHT = 9;
constexpr unsigned long BACKGROUND = 0xF5F5F5;
constexpr unsigned long BORDER = 0x8A8A8A;
constexpr unsigned long HIGHLIGHT = 0x2F6FD0;

// XRender channels have 16 bits: times 257 repeats the byte, so 0x2F becomes 0x2F2F and 0xFF the
// full 0xFFFF.
XRenderColor render_colour(unsigned long rgb) {
  return {static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257),
          static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257),
          static_cast<unsigned short>((rgb & 0xFF) * 257), 0xFFFF};
}

int text_width(Display* display, XftFont* font, const std::string& text) {
  XGlyphInfo extents{};
  XftTextExtentsUtf8(display, font, reinterpret_cast<const FcChar8*>(text.data()),
                     static_cast<int>(text.size()), &extents);
  return extents.xOff;
}

// The pixel value of an RGB colour on the default (TrueColor) visual.
unsigned long pixel_of(Display* display, int screen, unsigned long rgb) {
  XColor colour{};
  colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
  colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
  colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
  colour.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(display, DefaultColormap(display, screen), &colour);
  return colour.pixel;
}

// Drawing tools for one window, created for a single painting pass. It owns the XftDraw, the GC
// and the colours allocated along the way, which is why it cannot be copied; the display and
// window stay the caller's and must outlive it.
class Painter {
 public:
  Painter(Display* display, int screen, Window window)
      : display_(display),
        draw_(XftDrawCreate(display, window, DefaultVisual(display, screen),
                            DefaultColormap(display, screen))),
        gc_(XCreateGC(display, window, 0, nullptr)),
        screen_(screen),
        window_(window) {}
  ~Painter() {
    for (auto& colour : colours_) {
      XftColorFree(display_, DefaultVisual(display_, screen_), DefaultColormap(display_, screen_),
                   &colour);
    }
    XftDrawDestroy(draw_);
    XFreeGC(display_, gc_);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  void fill(int x, int y, int w, int h, unsigned long rgb) {
    XSetForeground(display_, gc_, pixel_of(display_, screen_, rgb));
    XFillRectangle(display_, window_, gc_, x, y, static_cast<unsigned>(w),
                   static_cast<unsigned>(h));
  }
  // XDrawRectangle covers one pixel more than the width and height it is given, hence the minus
  // one: a width of 120 draws columns 0 to 119.
  void frame(int w, int h, unsigned long rgb) {
    XSetForeground(display_, gc_, pixel_of(display_, screen_, rgb));
    XDrawRectangle(display_, window_, gc_, 0, 0, static_cast<unsigned>(w - 1),
                   static_cast<unsigned>(h - 1));
  }
  void text(XftFont* font, int x, int baseline, const std::string& s, unsigned long rgb) {
    XftColor colour{};
    const XRenderColor wanted = render_colour(rgb);
    XftColorAllocValue(display_, DefaultVisual(display_, screen_),
                       DefaultColormap(display_, screen_), &wanted, &colour);
    colours_.push_back(colour);
    XftDrawStringUtf8(draw_, &colour, font, x, baseline, reinterpret_cast<const FcChar8*>(s.data()),
                      static_cast<int>(s.size()));
  }

 private:
  Display* display_;
  XftDraw* draw_;
  GC gc_;
  int screen_;
  Window window_;
  std::vector<XftColor> colours_;
};

Window make_popup(Display* display, int screen, int x, int y, int w, int h, long events) {
  XSetWindowAttributes attributes{};
  // override_redirect keeps the window manager from placing or decorating the window. The border
  // width passed below is 0, so the visible border is the one Painter::frame draws.
  attributes.override_redirect = True;
  attributes.background_pixel = pixel_of(display, screen, BACKGROUND);
  attributes.border_pixel = pixel_of(display, screen, BORDER);
  attributes.event_mask = events;
  attributes.save_under = True;
  return XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(w),
                       static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask | CWSaveUnder,
                       &attributes);
}

}  // namespace

X11PopupMenu::X11PopupMenu(Display* display) : display_(display), screen_(DefaultScreen(display)) {}

X11PopupMenu::~X11PopupMenu() {
  hide_tip();
  if (font_ != nullptr) XftFontClose(display_, font_);
  if (bold_ != nullptr) XftFontClose(display_, bold_);
}

bool X11PopupMenu::load_fonts() {
  if (font_ == nullptr) font_ = XftFontOpenName(display_, screen_, "sans-serif:size=10");
  if (bold_ == nullptr)
    bold_ = XftFontOpenName(display_, screen_, "sans-serif:size=10:weight=bold");
  if (bold_ == nullptr) bold_ = font_;
  return font_ != nullptr;
}

void X11PopupMenu::paint(Window window, const std::vector<TrayMenuItem>& items,
                         const std::vector<Row>& rows, int width, int highlighted) {
  Painter painter(display_, screen_, window);
  const int height = rows.empty() ? 0 : rows.back().top + rows.back().height + 2;
  painter.fill(0, 0, width, height, BACKGROUND);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const Row row = rows[i];
    if (item.is_separator()) {
      painter.fill(PAD_X / 2, row.top + row.height / 2, width - PAD_X, 1, 0xC8C8C8);
      continue;
    }
    const bool lit = static_cast<int>(i) == highlighted && item.enabled;
    if (lit) painter.fill(2, row.top, width - 4, row.height, HIGHLIGHT);
    const unsigned long ink = !item.enabled ? 0x9A9A9A : lit ? 0xFFFFFF : 0x1E1E1E;
    XftFont* font = item.is_default ? bold_ : font_;
    // The regular font's ascent serves bold labels too, so the text sits at the same offset in
    // each row.
    const int baseline = row.top + PAD_Y + font_->ascent;
    if (item.checked) painter.text(font_, PAD_X - 2, baseline, "\u2713", ink);
    painter.text(font, PAD_X + CHECK_COLUMN - 8, baseline, item.label, ink);
  }
  painter.frame(width, height, BORDER);
}

int X11PopupMenu::run(const std::vector<TrayMenuItem>& items, int x, int y) {
  if (items.empty() || !load_fonts()) return 0;
  std::vector<Row> rows;
  int width = 120;
  int top = 2;
  const int item_height = font_->ascent + font_->descent + 2 * PAD_Y;
  for (const auto& item : items) {
    const int h = item.is_separator() ? SEPARATOR_HEIGHT : item_height;
    // With an ascent of 12 and a descent of 4 an item is 26 high: item, separator, item start at
    // 2, 28 and 37, and the window is 37 + 26 + 2 = 65 high.
    rows.push_back({top, h});
    top += h;
    if (!item.is_separator()) {
      width = std::max(width, text_width(display_, item.is_default ? bold_ : font_, item.label) +
                                  CHECK_COLUMN + 3 * PAD_X);
    }
  }
  const int height = top + 2;
  const int screen_w = DisplayWidth(display_, screen_);
  const int screen_h = DisplayHeight(display_, screen_);
  // The inner max keeps the upper bound from falling below 0 when the menu is wider than the
  // screen; std::clamp requires ordered bounds. A menu that would run off the bottom opens
  // upwards: y 1000 with height 200 on a 1080 screen starts at 800.
  const int left = std::clamp(x, 0, std::max(0, screen_w - width));
  const int upper = y + height > screen_h ? std::max(0, y - height) : y;

  const Window window = make_popup(display_, screen_, left, upper, width, height,
                                   ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                       PointerMotionMask | KeyPressMask | LeaveWindowMask);
  XMapRaised(display_, window);
  grab_with_retry([&] {
    return XGrabPointer(display_, window, True,
                        ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                        GrabModeAsync, None, None, CurrentTime);
  });
  grab_with_retry([&] {
    return XGrabKeyboard(display_, window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  });

  // Takes window coordinates. The result -1 means outside the rows, including the 2 pixel margins
  // at top and bottom, and doubles as no highlight.
  const auto row_at = [&](int wx, int wy) -> int {
    if (wx < 0 || wx >= width) return -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (wy >= rows[i].top && wy < rows[i].top + rows[i].height) return static_cast<int>(i);
    }
    return -1;
  };
  const auto choosable = [&](int i) {
    return i >= 0 && !items[static_cast<std::size_t>(i)].is_separator() &&
           items[static_cast<std::size_t>(i)].enabled;
  };

  int highlighted = -1;
  int chosen = 0;
  bool open = true;
  // The release of the click that opened the menu chooses nothing until the
  // pointer has moved over the menu or pressed in it.
  bool armed = false;
  while (open) {
    XEvent event;
    XNextEvent(display_, &event);
    switch (event.type) {
      case Expose:
        if (event.xexpose.window == window && event.xexpose.count == 0) {
          paint(window, items, rows, width, highlighted);
        }
        break;
      case MotionNotify: {
        // Root coordinates, because with owner_events set an event may be reported against another
        // window of this client, whose x and y would be relative to that window.
        const int now = row_at(event.xmotion.x_root - left, event.xmotion.y_root - upper);
        armed = armed || now >= 0;
        if (now != highlighted) {
          highlighted = now;
          paint(window, items, rows, width, highlighted);
        }
        break;
      }
      case ButtonPress: {
        const int at = row_at(event.xbutton.x_root - left, event.xbutton.y_root - upper);
        // row_at also gives -1 on the margins, so the window bounds are tested too; a press on the
        // margin leaves the menu open.
        if (at < 0 && (event.xbutton.x_root < left || event.xbutton.x_root >= left + width ||
                       event.xbutton.y_root < upper || event.xbutton.y_root >= upper + height)) {
          open = false;  // a click outside closes it
        }
        armed = true;
        break;
      }
      case ButtonRelease: {
        const int at = row_at(event.xbutton.x_root - left, event.xbutton.y_root - upper);
        if (armed && choosable(at)) {
          chosen = items[static_cast<std::size_t>(at)].command;
          open = false;
        }
        break;
      }
      case KeyPress: {
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        if (key == XK_Escape) {
          open = false;
        } else if (key == XK_Return || key == XK_KP_Enter) {
          if (choosable(highlighted)) {
            chosen = items[static_cast<std::size_t>(highlighted)].command;
            open = false;
          }
        } else if (key == XK_Down || key == XK_Up) {
          const int step = key == XK_Down ? 1 : -1;
          const int count = static_cast<int>(items.size());
          for (int tries = 0; tries < count; ++tries) {
            // Wraps around both ends. With 5 items and no highlight, Up gives (5 - 1 + 5) % 5 = 4
            // and Down (-1 + 1 + 5) % 5 = 0. The loop skips rows that cannot be chosen and is
            // bounded by the item count, so a menu of disabled items still ends it.
            highlighted =
                ((highlighted < 0 && step < 0 ? count : highlighted) + step + count) % count;
            if (choosable(highlighted)) break;
          }
          paint(window, items, rows, width, highlighted);
        }
        break;
      }
      default:
        break;
    }
  }
  XUngrabKeyboard(display_, CurrentTime);
  XUngrabPointer(display_, CurrentTime);
  XDestroyWindow(display_, window);
  // Sends the ungrabs and the destroy now; otherwise they could sit in Xlib's buffer, with the
  // input still grabbed, until something else flushes it.
  XFlush(display_);
  return chosen;
}

void X11PopupMenu::show_tip(const std::string& text, int x, int y) {
  hide_tip();
  if (text.empty() || !load_fonts()) return;
  const int width = text_width(display_, font_, text) + 2 * PAD_X;
  const int height = font_->ascent + font_->descent + 2 * PAD_Y;
  const int screen_w = DisplayWidth(display_, screen_);
  const int screen_h = DisplayHeight(display_, screen_);
  const int left = std::clamp(x - width / 2, 0, std::max(0, screen_w - width));
  // The tip sits 20 pixels below y, or ends 20 above it when it would run past the bottom edge.
  const int top = y + 20 + height > screen_h ? std::max(0, y - 20 - height) : y + 20;
  tip_ = make_popup(display_, screen_, left, top, width, height, ExposureMask);
  XMapRaised(display_, tip_);
  Painter painter(display_, screen_, tip_);
  painter.fill(0, 0, width, height, 0xFFFFE8);
  painter.text(font_, PAD_X, PAD_Y + font_->ascent, text, 0x1E1E1E);
  painter.frame(width, height, BORDER);
  XFlush(display_);
}

void X11PopupMenu::hide_tip() {
  // None marks that no tip is up, so calling this twice, or before the first tip, does nothing.
  if (tip_ == None) return;
  XDestroyWindow(display_, tip_);
  tip_ = None;
  XFlush(display_);
}

}  // namespace sorrelvox::platform::linux_shell
