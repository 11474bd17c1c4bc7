#pragma once

// The native side of the status pill and of the window chrome: the few calls
// of the interface that touch the windowing system directly.
//
// `native` is the toolkit's handle of a top-level window
// (wxWindow::GetHandle(): the GtkWidget on GTK, the HWND on Windows).
//
// Thread rule: the GUI thread only, like every window call.
// Failure form: a call that the system refuses returns false (or, for the
// void calls, leaves the window as the system draws it by default); nothing
// throws.

namespace sorrelvox::platform {

using NativeWindow = void*;

// Makes a built, not yet shown window an overlay: it is never activated and
// never takes the keyboard focus, input passes through it to the windows
// below, it stays on top, has no taskbar or task-switcher entry, and is
// drawn with `alpha` (0-255) where the system composes windows. Applying it
// twice changes nothing.
bool apply_overlay_styles(NativeWindow native, int alpha);

// Clips the window to a pill: a `width` x `height` rectangle whose ends are
// half-circles.
bool set_pill_shape(NativeWindow native, int width, int height);

// Shows the overlay without activating it, above every other window, and
// hides it again.
void show_without_activation(NativeWindow native);
void hide_overlay(NativeWindow native);

// The running Windows build number; 0 on any other system.
int windows_build();

// The title bar in the dark (or, with `dark` false, explicitly the light)
// look; false where the system offers no such switch.
bool apply_dark_titlebar(NativeWindow native, bool dark, int build);
// The Mica backdrop; false below its build or where there is none.
bool apply_mica(NativeWindow native, int build);
// The Explorer theme, dark or light, for a list control's scroll bars and
// selection; false where there is none.
bool apply_explorer_theme(NativeWindow native, bool dark);

}  // namespace sorrelvox::platform
