/*
 * Puts an icon into the system tray of an X11 desktop by asking the current tray manager to embed
 * a small window, then paints that window and turns its events into clicks, menus and tooltips. X
 * requests and window state are handled in jobs and callbacks run by the loop, while the picture
 * list, tooltip text and docked state are shared with calling threads under one mutex. A dock is a
 * conversation: the request is sent, the manager reparents the window, and only its MapNotify
 * marks the icon as docked. If the manager goes away, the icon is taken down and docked again once
 * another announces itself.
 */
#include "platform/linux/x11_tray_host.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>

#include "platform/linux/tray_pixels_x11.h"
#include "platform/linux/x11_popup_menu.h"
#include "platform/shell_log.h"

namespace sorrelvox::platform::linux_shell {

namespace {

constexpr long SYSTEM_TRAY_REQUEST_DOCK = 0;
constexpr long XEMBED_MAPPED = 1;
constexpr std::string_view TRAY = "sorrelvox.tray";
constexpr int ICON_SIZE = 32;
constexpr int MIN_ICON_SIZE = 24;
constexpr auto ADD_WAIT = std::chrono::milliseconds(2000);

// The 32-bit TrueColor visual with an alpha channel the tray asks for.
Visual* visual_by_id(Display* display, VisualID id, int& depth) {
  // A null result leaves `depth` as the caller set it when no list came back. The Visual belongs
  // to the display, so it stays valid after the list is freed.
  XVisualInfo wanted{};
  wanted.visualid = id;
  int count = 0;
  XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
  if (found == nullptr) return nullptr;
  Visual* visual = count > 0 ? found[0].visual : nullptr;
  depth = count > 0 ? found[0].depth : 0;
  XFree(found);
  return visual;
}

// Where a colour channel sits in a pixel value of `mask`.
int shift_of(unsigned long mask) {
  // For a mask of 0xF800 this gives 11. An empty mask gives 0 rather than looping forever.
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Scales each channel to 0..255 by its own mask width, rounding down. With a red mask of 0xF800
// the top value is 31, so a stored 16 becomes 16 * 255 / 31 = 131.
std::uint32_t rgb_of_pixel(const XImage* image, unsigned long pixel) {
  const auto part = [&](unsigned long mask) -> std::uint32_t {
    if (mask == 0) return 0;
    const unsigned long value = (pixel & mask) >> shift_of(mask);
    const unsigned long top = mask >> shift_of(mask);
    return static_cast<std::uint32_t>(value * 255 / top);
  };
  return part(image->red_mask) << 16 | part(image->green_mask) << 8 | part(image->blue_mask);
}

// The inverse of rgb_of_pixel(). Adding 127 rounds to nearest, so values survive the round trip:
// 131 gives (131 * 31 + 127) / 255 = 16 again, where plain truncation would give 15.
unsigned long pixel_of_rgb(const XImage* image, std::uint32_t rgb) {
  const auto part = [&](unsigned long mask, std::uint32_t value) -> unsigned long {
    if (mask == 0) return 0;
    const unsigned long top = mask >> shift_of(mask);
    return ((value * top + 127) / 255) << shift_of(mask);
  };
  return part(image->red_mask, (rgb >> 16) & 0xFF) | part(image->green_mask, (rgb >> 8) & 0xFF) |
         part(image->blue_mask, rgb & 0xFF);
}

}  // namespace

X11TrayHost::X11TrayHost(ShellLoop& loop, DesktopNotifications& notifications, std::string display)
    : loop_(loop), notifications_(notifications) {
  loop_.call([this, &display] { open(display); });
}

X11TrayHost::~X11TrayHost() {
  // The order matters: undock() still needs the connection, the watch must end before its
  // descriptor is closed, and the menu was built on this Display, so it goes before `x_`.
  loop_.call([this] {
    undock();
    loop_.unwatch(watch_);
    menu_.reset();
    x_.reset();
  });
}

void X11TrayHost::open(const std::string& display) {
  try {
    x_ = std::make_unique<x11::Connection>(display);
  } catch (const std::exception&) {
    // `x_` stays null from here on, so add() returns false and show_menu() returns 0.
    shell_log::warning(TRAY, "no X display; the tray icon is not shown");
    return;
  }
  Display* d = x_->display();
  // The selection is per screen; screen 0 gives "_NET_SYSTEM_TRAY_S0". Its owner is the tray
  // manager.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
  selection_ = x_->atom(name.c_str());
  // A new tray manager announces itself with MANAGER on the root window.
  XSelectInput(d, x_->root(), StructureNotifyMask);
  // Xlib only buffers the event selection above. Without a flush it might not reach the server,
  // and no event would arrive to wake the watch.
  XFlush(d);
  watch_ = loop_.watch_readable(ConnectionNumber(d), [this] { return pump(); });
}

bool X11TrayHost::pump() {
  if (!x_ || !x_->alive()) return false;
  Display* d = x_->display();
  // Drains the whole queue, because Xlib may already have read several events off the socket,
  // which then need not become readable again for them.
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    handle(event);
  }
  XFlush(d);
  return x_->alive();
}

void X11TrayHost::handle(XEvent& event) {
  Display* d = x_->display();
  switch (event.type) {
    case ClientMessage:
      if (event.xclient.window == x_->root() && event.xclient.message_type == x_->atom("MANAGER") &&
          static_cast<Atom>(event.xclient.data.l[1]) == selection_) {
        // Docks only if add() asked for an icon and none exists, so a repeated announcement does
        // not create a second window.
        if (wanted_ && icon_ == None) {
          shell_log::info(TRAY, "a tray manager appeared; docking the tray icon again");
          dock();
        }
      }
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == manager_) {
        manager_ = None;
        undock();  // its window comes back to the root; take it down
      } else if (event.xdestroywindow.window == icon_) {
        // The window is already gone, so the id is cleared first; undock() then skips destroying
        // it but still frees the colormap and resets the shared state.
        icon_ = None;
        undock();
      }
      break;
    case ReparentNotify:
      if (event.xreparent.window == icon_) {
        if (event.xreparent.parent != x_->root()) {
          // Some trays leave the mapping to the icon despite XEMBED_MAPPED.
          XMapWindow(d, icon_);
        } else {
          // Back on the root means the tray let go of the icon. Clearing the flag makes a later
          // MapNotify count as a new dock.
          std::lock_guard lock(mutex_);
          docked_ = false;
          docked_changed_.notify_all();
        }
      }
      break;
    case MapNotify:
      // Shown in the tray: from now on clicks reach it.
      if (event.xmap.window == icon_) {
        std::lock_guard lock(mutex_);
        // Counts only the change from undocked to docked, so a second MapNotify while docked adds
        // nothing.
        if (!docked_) ++docks_;
        docked_ = true;
        docked_changed_.notify_all();
      }
      break;
    case ConfigureNotify:
      if (event.xconfigure.window == icon_) {
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
        draw();
      }
      break;
    case Expose:
      // A count of 0 marks the last Expose of a series; draw() repaints the whole icon, so once is
      // enough.
      if (event.xexpose.window == icon_ && event.xexpose.count == 0) draw();
      break;
    case EnterNotify:
      if (event.xcrossing.window == icon_)
        show_tooltip(event.xcrossing.x_root, event.xcrossing.y_root);
      break;
    case LeaveNotify:
      if (event.xcrossing.window == icon_) hide_tooltip();
      break;
    case ButtonPress:
      if (event.xbutton.window != icon_) break;
      hide_tooltip();
      // Callbacks run inside event handling with `mutex_` not held, so they may call methods that
      // lock it, such as modify().
      if (event.xbutton.button == Button1 && callbacks_.on_click) {
        callbacks_.on_click();
      } else if (event.xbutton.button == Button3 && callbacks_.on_menu) {
        callbacks_.on_menu(event.xbutton.x_root, event.xbutton.y_root);
        draw();
      }
      break;
    default:
      break;
  }
  (void)d;
}

void X11TrayHost::dock() {
  if (!x_ || !x_->alive()) return;
  Display* d = x_->display();
  manager_ = XGetSelectionOwner(d, selection_);
  // With no manager, `icon_` stays None while `wanted_` remains set, so a later MANAGER message
  // tries again.
  if (manager_ == None) return;
  // The manager's window belongs to another client and can vanish between any two requests.
  // Untrapped, the resulting X error would by default end the process.
  x11::ErrorTrap trap(d);
  XSelectInput(d, manager_, StructureNotifyMask);

  // The tray names the visual its icons should use; a 32-bit one carries
  // alpha, any other gets our pixels laid over the tray's background.
  visual_ = DefaultVisual(d, DefaultScreen(d));
  depth_ = DefaultDepth(d, DefaultScreen(d));
  argb_ = false;
  if (const auto property =
          x_->property(manager_, x_->atom("_NET_SYSTEM_TRAY_VISUAL"), XA_VISUALID);
      property && !property->items.empty()) {
    int depth = 0;
    if (Visual* visual = visual_by_id(d, static_cast<VisualID>(property->items[0]), depth);
        visual != nullptr && depth == 32) {
      visual_ = visual;
      depth_ = depth;
      argb_ = true;
    }
  }
  XSetWindowAttributes attributes{};
  // A window whose depth differs from its parent's needs an explicit border pixel, and a different
  // visual needs its own colormap; otherwise XCreateWindow fails with BadMatch.
  unsigned long mask = CWEventMask | CWBorderPixel;
  attributes.event_mask =
      ExposureMask | ButtonPressMask | StructureNotifyMask | EnterWindowMask | LeaveWindowMask;
  attributes.border_pixel = 0;
  if (argb_) {
    colormap_ = XCreateColormap(d, x_->root(), visual_, AllocNone);
    attributes.colormap = colormap_;
    attributes.background_pixel = 0;
    mask |= CWColormap | CWBackPixel;
  } else {
    attributes.background_pixmap = ParentRelative;
    mask |= CWBackPixmap;
  }
  icon_ = XCreateWindow(d, x_->root(), 0, 0, ICON_SIZE, ICON_SIZE, 0, depth_, InputOutput, visual_,
                        mask, &attributes);
  width_ = ICON_SIZE;
  height_ = ICON_SIZE;
  // Xlib takes format 32 property data as an array of long, even where long is 64 bits wide.
  const long info[2] = {0, XEMBED_MAPPED};
  XChangeProperty(d, icon_, x_->atom("_XEMBED_INFO"), x_->atom("_XEMBED_INFO"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  XStoreName(d, icon_, "Sorrelvox");
  // Trays size an icon by its minimum size; without one it gets 1 pixel.
  XSizeHints size{};
  size.flags = PMinSize | PBaseSize;
  size.min_width = size.min_height = MIN_ICON_SIZE;
  size.base_width = size.base_height = ICON_SIZE;
  XSetWMNormalHints(d, icon_, &size);
  XClassHint hint{const_cast<char*>("sorrelvox"), const_cast<char*>("Sorrelvox")};
  XSetClassHint(d, icon_, &hint);
  {
    // Other threads read this copy through window(), while `icon_` itself is left to the loop. The
    // lock ends with this block because undock(), called below on failure, takes it again.
    std::lock_guard lock(mutex_);
    window_id_ = icon_;
  }

  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = manager_;
  message.xclient.message_type = x_->atom("_NET_SYSTEM_TRAY_OPCODE");
  message.xclient.format = 32;
  message.xclient.data.l[0] = CurrentTime;
  message.xclient.data.l[1] = SYSTEM_TRAY_REQUEST_DOCK;
  message.xclient.data.l[2] = static_cast<long>(icon_);
  XSendEvent(d, manager_, False, NoEventMask, &message);
  if (trap.failed()) {
    shell_log::warning(TRAY, "the tray manager went away while docking");
    undock();
  }
}

// May be called repeatedly or with nothing docked. It leaves `wanted_` alone, which is what lets a
// new manager trigger another dock.
void X11TrayHost::undock() {
  hide_tooltip();
  if (x_ && x_->alive()) {
    Display* d = x_->display();
    x11::ErrorTrap trap(d);
    if (icon_ != None) XDestroyWindow(d, icon_);
    if (colormap_ != None) XFreeColormap(d, colormap_);
    trap.failed();
  }
  icon_ = None;
  colormap_ = None;
  std::lock_guard lock(mutex_);
  docked_ = false;
  window_id_ = 0;
  docked_changed_.notify_all();
}

void X11TrayHost::draw() {
  if (icon_ == None || !x_ || !x_->alive() || width_ <= 0 || height_ <= 0) return;
  TrayPixels picture{};
  {
    // Copies the picture so that the lock is not held during X calls. The index check also covers
    // an empty list, as after remove().
    std::lock_guard lock(mutex_);
    if (index_ >= images_.size()) return;
    picture = images_[index_];
  }
  Display* d = x_->display();
  x11::ErrorTrap trap(d);
  const std::vector<std::uint32_t> fitted = fit_tray_pixels(picture, width_, height_);
  XImage* image = nullptr;
  if (argb_) {
    // Created without data because the buffer size depends on the bytes_per_line that Xlib works
    // out. The buffer comes from malloc since XDestroyImage releases it with free.
    image = XCreateImage(d, visual_, 32, ZPixmap, 0, nullptr, static_cast<unsigned>(width_),
                         static_cast<unsigned>(height_), 32, 0);
    if (image == nullptr) return;
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) *
                                                 static_cast<std::size_t>(height_)));
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        XPutPixel(image, x, y, premultiplied(fitted[static_cast<std::size_t>(y * width_ + x)]));
      }
    }
  } else {
    // Our pixels over what the tray shows behind the icon.
    XClearWindow(d, icon_);
    // Reads back the background the clear has just restored. Without that clear, each redraw would
    // blend over the previous icon and its translucent edges would build up. The read can fail,
    // for instance while the window is not viewable.
    image = XGetImage(d, icon_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                      AllPlanes, ZPixmap);
    if (image == nullptr) {
      trap.failed();
      return;
    }
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const std::uint32_t over = fitted[static_cast<std::size_t>(y * width_ + x)];
        if ((over >> 24) == 0) continue;
        const std::uint32_t under = rgb_of_pixel(image, XGetPixel(image, x, y));
        XPutPixel(image, x, y, pixel_of_rgb(image, blend_over(over, under)));
      }
    }
  }
  GC gc = XCreateGC(d, icon_, 0, nullptr);
  XPutImage(d, icon_, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width_),
            static_cast<unsigned>(height_));
  XFreeGC(d, gc);
  XDestroyImage(image);
  XFlush(d);
  trap.failed();
}

void X11TrayHost::show_tooltip(int x, int y) {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = tooltip_text_;
  }
  if (!menu_) menu_ = std::make_unique<X11PopupMenu>(x_->display());
  menu_->show_tip(text, x, y);
}

void X11TrayHost::hide_tooltip() {
  if (menu_) menu_->hide_tip();
}

void X11TrayHost::set_callbacks(TrayCallbacks callbacks) {
  loop_.call([this, &callbacks] { callbacks_ = std::move(callbacks); });
}

void X11TrayHost::set_images(std::span<const TrayPixels> images) {
  std::lock_guard lock(mutex_);
  images_.assign(images.begin(), images.end());
}

bool X11TrayHost::add(std::size_t index, const std::string& tooltip) {
  {
    std::lock_guard lock(mutex_);
    index_ = index;
    tooltip_text_ = tooltip;
  }
  bool started = false;
  loop_.call([this, &started] {
    // Set before the connection and manager are checked, so the wish for an icon outlasts a failed
    // attempt.
    wanted_ = true;
    if (!x_ || !x_->alive()) return;
    if (icon_ == None) dock();
    started = icon_ != None;
    XFlush(x_->display());
  });
  if (!started) return false;
  std::unique_lock lock(mutex_);
  // Waits for the MapNotify that the loop handles, so a caller occupying the loop would only time
  // out. After a timeout the window is kept and may still dock later.
  return docked_changed_.wait_for(lock, ADD_WAIT, [this] { return docked_; });
}

bool X11TrayHost::modify(std::size_t index, const std::string& tooltip) {
  {
    std::lock_guard lock(mutex_);
    // Stored even when undocked, so the next dock shows the new picture and tooltip although this
    // call returns false.
    index_ = index;
    tooltip_text_ = tooltip;
    if (!docked_) return false;
  }
  loop_.post([this] { draw(); });
  return true;
}

bool X11TrayHost::balloon(const std::string& title, const std::string& text, BalloonLevel level) {
  return notifications_.notify(title, text, level);
}

void X11TrayHost::remove() {
  loop_.call([this] {
    wanted_ = false;
    undock();
    if (x_ && x_->alive()) XFlush(x_->display());
  });
  std::lock_guard lock(mutex_);
  images_.clear();
}

int X11TrayHost::show_menu(const std::vector<TrayMenuItem>& items, int x, int y) {
  int chosen = 0;
  loop_.call([&] {
    if (!x_ || !x_->alive()) return;
    if (!menu_) menu_ = std::make_unique<X11PopupMenu>(x_->display());
    chosen = menu_->run(items, x, y);
  });
  return chosen;
}

// X has no double-click time of its own; toolkits use about 400 ms.
int X11TrayHost::double_click_ms() const {
  return 400;
}

// Panels of X11 desktops are dark far more often than not.
bool X11TrayHost::light_taskbar() const {
  return false;
}

int X11TrayHost::dock_count() const {
  std::lock_guard lock(mutex_);
  return docks_;
}

bool X11TrayHost::wait_for_docks(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Needs both the count and a current dock. After one tray restart, a count of 2 is met only once
  // the icon is mapped in the new tray.
  return docked_changed_.wait_for(lock, timeout, [&] { return docks_ >= count && docked_; });
}

unsigned long X11TrayHost::window() const {
  std::lock_guard lock(mutex_);
  return window_id_;
}

}  // namespace sorrelvox::platform::linux_shell
