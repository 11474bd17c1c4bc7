// The pill on X11 through GTK 3: an override-redirect window (no window
// manager decides its focus or place) with an empty input shape, so clicks
// fall through to the window below, and a bounding shape for its round ends.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/overlay.h"

namespace sorrelvox::platform {

namespace {

GtkWidget* widget_of(NativeWindow native) {
  return native != nullptr && GTK_IS_WINDOW(native) ? GTK_WIDGET(native) : nullptr;
}

// The realized X window of a GTK top-level, or none.
GdkWindow* gdk_window_of(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
  GdkWindow* window = gtk_widget_get_window(widget);
  return window != nullptr && GDK_IS_X11_WINDOW(window) ? window : nullptr;
}

// The pointer never lands on the window: its X input shape is empty.
bool clear_input_shape(GdkWindow* gdk_window) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window));
  int event_base = 0;
  int error_base = 0;
  if (!XShapeQueryExtension(display, &event_base, &error_base)) return false;
  XShapeCombineRectangles(display, GDK_WINDOW_XID(gdk_window), ShapeInput, 0, 0, nullptr, 0,
                          ShapeSet, Unsorted);
  return true;
}

}  // namespace

bool apply_overlay_styles(NativeWindow native, int alpha) {
  GtkWidget* widget = widget_of(native);
  if (widget == nullptr) return false;
  GtkWindow* window = GTK_WINDOW(widget);
  // Hints first: they must be in place before the window is realized.
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_keep_above(window, TRUE);
  if (!gtk_widget_get_realized(widget)) {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  }
  GdkWindow* gdk_window = gdk_window_of(widget);
  if (gdk_window == nullptr) return false;
  gdk_window_set_override_redirect(gdk_window, TRUE);

  // An empty input region, told to GTK too: it recomputes the X input shape
  // on every size change and would otherwise put its own back.
  cairo_region_t* nothing = cairo_region_create();
  gtk_widget_input_shape_combine_region(widget, nothing);
  cairo_region_destroy(nothing);
  if (!clear_input_shape(gdk_window)) return false;

  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window));
  const Window xid = GDK_WINDOW_XID(gdk_window);
  // Opacity for a compositing manager; without one the pill is opaque.
  const unsigned long opacity =
      static_cast<unsigned long>(std::clamp(alpha, 0, 255)) * 0x01010101UL;
  const Atom opacity_atom = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
  XChangeProperty(display, xid, opacity_atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&opacity), 1);
  XFlush(display);
  return true;
}

bool set_pill_shape(NativeWindow native, int width, int height) {
  GtkWidget* widget = widget_of(native);
  GdkWindow* gdk_window = gdk_window_of(widget);
  if (gdk_window == nullptr || width <= 0 || height <= 0) return false;
  // The window is shown by GTK directly, not through the toolkit above it,
  // so GTK must be told the size itself.
  gtk_widget_set_size_request(widget, width, height);
  gtk_window_resize(GTK_WINDOW(widget), width, height);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window));
  // One rectangle per pixel row of a stadium: half-circle ends of radius
  // height / 2.
  const double radius = height / 2.0;
  std::vector<XRectangle> rows;
  rows.reserve(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const double dy = radius - (y + 0.5);
    const double half_chord = std::sqrt(std::max(0.0, radius * radius - dy * dy));
    const int inset = static_cast<int>(std::lround(radius - half_chord));
    const int row_width = width - 2 * inset;
    if (row_width <= 0) continue;
    rows.push_back(XRectangle{static_cast<short>(inset), static_cast<short>(y),
                              static_cast<unsigned short>(row_width), 1});
  }
  XShapeCombineRectangles(display, GDK_WINDOW_XID(gdk_window), ShapeBounding, 0, 0, rows.data(),
                          static_cast<int>(rows.size()), ShapeSet, YXBanded);
  XFlush(display);
  return true;
}

void show_without_activation(NativeWindow native) {
  GtkWidget* widget = widget_of(native);
  GdkWindow* gdk_window = gdk_window_of(widget);
  if (gdk_window == nullptr) return;
  // Mapped by GTK itself, so that it draws; an override-redirect window is
  // never handed the focus by the window manager, and GTK asks for none.
  gtk_widget_show(widget);
  clear_input_shape(gdk_window);  // once more, after whatever the show did
  gdk_window_raise(gdk_window);
  gdk_display_flush(gdk_window_get_display(gdk_window));
}

void hide_overlay(NativeWindow native) {
  GtkWidget* widget = widget_of(native);
  if (widget == nullptr) return;
  gtk_widget_hide(widget);
  gdk_display_flush(gtk_widget_get_display(widget));
}

int windows_build() {
  return 0;
}

bool apply_dark_titlebar(NativeWindow, bool, int) {
  return false;
}
bool apply_mica(NativeWindow, int) {
  return false;
}
bool apply_explorer_theme(NativeWindow, bool) {
  return false;
}

}  // namespace sorrelvox::platform
