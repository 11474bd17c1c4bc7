// The pill and the window chrome on Windows: a layered, click-through window
// that is never activated, and the DWM and theme attributes of the ordinary
// windows.

#include <dwmapi.h>
#include <uxtheme.h>
#include <windows.h>

#include "platform/overlay.h"

namespace sorrelvox::platform {

namespace {

constexpr LONG_PTR OVERLAY_EX_STYLES =
    WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE;
constexpr DWORD DARK_TITLE_ATTR = 20;
constexpr DWORD DARK_TITLE_ATTR_OLD = 19;
constexpr DWORD SYSTEM_BACKDROP_ATTR = 38;
constexpr DWORD BACKDROP_MAIN_WINDOW = 2;
constexpr int MICA_BUILD = 22621;
constexpr int DARK_TITLE_BUILD = 18985;

HWND hwnd_of(NativeWindow native) {
  return static_cast<HWND>(native);
}

using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);

}  // namespace

bool apply_overlay_styles(NativeWindow native, int alpha) {
  HWND hwnd = hwnd_of(native);
  if (hwnd == nullptr) return false;
  // The pointer-sized calls: the 32-bit ones would cut a 64-bit style word.
  const LONG_PTR styles = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, styles | OVERLAY_EX_STYLES);
  // A layered window that has no attributes never paints.
  const BYTE level = static_cast<BYTE>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
  return SetLayeredWindowAttributes(hwnd, 0, level, LWA_ALPHA) != FALSE;
}

bool set_pill_shape(NativeWindow native, int width, int height) {
  HWND hwnd = hwnd_of(native);
  if (hwnd == nullptr) return false;
  HRGN region = CreateRoundRectRgn(0, 0, width + 1, height + 1, height, height);
  if (region == nullptr) return false;
  // The system owns the region once it is set.
  if (SetWindowRgn(hwnd, region, TRUE) == 0) {
    DeleteObject(region);
    return false;
  }
  return true;
}

void show_without_activation(NativeWindow native) {
  HWND hwnd = hwnd_of(native);
  if (hwnd == nullptr) return;
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
}

void hide_overlay(NativeWindow native) {
  HWND hwnd = hwnd_of(native);
  if (hwnd != nullptr) ShowWindow(hwnd, SW_HIDE);
}

int windows_build() {
  // GetVersionEx lies to programs without a manifest; RtlGetVersion does not.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return 0;
  const auto get_version = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (get_version == nullptr) return 0;
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version(&info) != 0) return 0;
  return static_cast<int>(info.dwBuildNumber);
}

bool apply_dark_titlebar(NativeWindow native, bool dark, int build) {
  HWND hwnd = hwnd_of(native);
  if (hwnd == nullptr) return false;
  const BOOL value = dark ? TRUE : FALSE;
  const DWORD first = build >= DARK_TITLE_BUILD ? DARK_TITLE_ATTR : DARK_TITLE_ATTR_OLD;
  const DWORD second = first == DARK_TITLE_ATTR ? DARK_TITLE_ATTR_OLD : DARK_TITLE_ATTR;
  if (DwmSetWindowAttribute(hwnd, first, &value, sizeof value) == S_OK) return true;
  return DwmSetWindowAttribute(hwnd, second, &value, sizeof value) == S_OK;
}

bool apply_mica(NativeWindow native, int build) {
  HWND hwnd = hwnd_of(native);
  if (hwnd == nullptr || build < MICA_BUILD) return false;
  const DWORD backdrop = BACKDROP_MAIN_WINDOW;
  return DwmSetWindowAttribute(hwnd, SYSTEM_BACKDROP_ATTR, &backdrop, sizeof backdrop) == S_OK;
}

bool apply_explorer_theme(NativeWindow native, bool dark) {
  HWND hwnd = hwnd_of(native);
  if (hwnd == nullptr) return false;
  return SetWindowTheme(hwnd, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr) == S_OK;
}

}  // namespace sorrelvox::platform
