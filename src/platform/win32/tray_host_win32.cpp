#include "platform/win32/tray_host_win32.h"

#include <algorithm>
#include <cstring>

#include "platform/shell_log.h"
#include "platform/win32/wide_text.h"

namespace sorrelvox::platform::win32 {

namespace {

constexpr std::string_view TRAY = "sorrelvox.tray";
constexpr int ICON_PX = 32;

template <std::size_t N>
void copy_cut(wchar_t (&target)[N], const std::wstring& text) {
  const std::size_t count = std::min(text.size(), N - 1);
  std::wmemcpy(target, text.data(), count);
  target[count] = L'\0';
}

}  // namespace

HICON icon_from_pixels(const TrayPixels& pixels) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = ICON_PX;
  info.bmiHeader.biHeight = -ICON_PX;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HICON icon = nullptr;
  if (colour != nullptr && bits != nullptr) {
    // 0xAARRGGBB is the DIB section's own pixel layout.
    std::memcpy(bits, pixels.data(), pixels.size() * sizeof(std::uint32_t));
    HBITMAP mask = CreateBitmap(ICON_PX, ICON_PX, 1, 1, nullptr);
    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmMask = mask;
    parts.hbmColor = colour;
    icon = CreateIconIndirect(&parts);
    if (mask != nullptr) DeleteObject(mask);
  }
  if (colour != nullptr) DeleteObject(colour);
  DeleteDC(memory);
  return icon;
}

Win32TrayHost::Win32TrayHost(HiddenWindow& window) : window_(window) {
  window_.on(TRAY_CALLBACK_MSG, [this](WPARAM w, LPARAM l) { return on_callback(w, l); });
  window_.on(window_.taskbar_created_msg(),
             [this](WPARAM, LPARAM) { return on_taskbar_created(); });
}

Win32TrayHost::~Win32TrayHost() {
  remove();
}

void Win32TrayHost::set_callbacks(TrayCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
}

void Win32TrayHost::set_images(std::span<const TrayPixels> images) {
  std::lock_guard lock(mutex_);
  free_icons();
  for (const auto& pixels : images)
    icons_.push_back(icon_from_pixels(pixels));
}

NOTIFYICONDATAW Win32TrayHost::base() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(NOTIFYICONDATAW);
  data.hWnd = window_.hwnd();
  data.uID = TRAY_UID;
  return data;
}

NOTIFYICONDATAW Win32TrayHost::full() const {
  NOTIFYICONDATAW data = base();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = TRAY_CALLBACK_MSG;
  data.hIcon = index_ < icons_.size() ? icons_[index_] : nullptr;
  copy_cut(data.szTip, tooltip_);
  return data;
}

bool Win32TrayHost::add_and_set_version() {
  NOTIFYICONDATAW data = full();
  bool shown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (shown) {
    NOTIFYICONDATAW version = base();
    version.uVersion = NOTIFYICON_VERSION_4;
    shown = Shell_NotifyIconW(NIM_SETVERSION, &version) != FALSE;
  }
  added_ = shown;
  return shown;
}

bool Win32TrayHost::add(std::size_t index, const std::string& tooltip) {
  std::lock_guard lock(mutex_);
  index_ = index;
  tooltip_ = widen(tooltip);
  return add_and_set_version();
}

bool Win32TrayHost::modify(std::size_t index, const std::string& tooltip) {
  std::lock_guard lock(mutex_);
  index_ = index;
  tooltip_ = widen(tooltip);
  if (!added_) return false;
  NOTIFYICONDATAW data = full();
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool Win32TrayHost::balloon(const std::string& title, const std::string& text, BalloonLevel level) {
  std::lock_guard lock(mutex_);
  if (!added_) return false;
  NOTIFYICONDATAW data = full();
  data.uFlags |= NIF_INFO;
  copy_cut(data.szInfoTitle, widen(title));
  copy_cut(data.szInfo, widen(text));
  const DWORD kind = level == BalloonLevel::FAILURE   ? NIIF_ERROR
                     : level == BalloonLevel::WARNING ? NIIF_WARNING
                                                      : NIIF_INFO;
  data.dwInfoFlags = kind | NIIF_NOSOUND;  // the cue has already sounded
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void Win32TrayHost::remove() {
  std::lock_guard lock(mutex_);
  if (added_) {
    NOTIFYICONDATAW data = base();
    Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = false;
  }
  free_icons();
}

void Win32TrayHost::free_icons() {
  for (HICON icon : icons_) {
    if (icon != nullptr) DestroyIcon(icon);
  }
  icons_.clear();
}

std::optional<LRESULT> Win32TrayHost::on_taskbar_created() {
  shell_log::info(TRAY, "TaskbarCreated received; re-adding the tray icon");
  std::lock_guard lock(mutex_);
  NOTIFYICONDATAW data = base();
  Shell_NotifyIconW(NIM_DELETE, &data);
  add_and_set_version();
  return 0;
}

std::optional<LRESULT> Win32TrayHost::on_callback(WPARAM wparam, LPARAM lparam) {
  const UINT event = LOWORD(lparam);
  const int x = static_cast<short>(LOWORD(wparam));
  const int y = static_cast<short>(HIWORD(wparam));
  if (event == WM_CONTEXTMENU) {
    if (callbacks_.on_menu) callbacks_.on_menu(x, y);
  } else if (event == NIN_SELECT) {
    if (callbacks_.on_click) callbacks_.on_click();
  } else if (event == NIN_KEYSELECT || event == WM_LBUTTONDBLCLK) {
    if (callbacks_.on_activate) callbacks_.on_activate();
  }
  return 0;
}

int Win32TrayHost::show_menu(const std::vector<TrayMenuItem>& items, int x, int y) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return 0;
  for (const auto& item : items) {
    if (item.is_separator()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING;
    if (item.checked) flags |= MF_CHECKED;
    if (!item.enabled) flags |= MF_GRAYED;
    if (item.is_default) flags |= MF_DEFAULT;
    AppendMenuW(menu, flags, static_cast<UINT_PTR>(item.command), widen(item.label).c_str());
  }
  HWND window = window_.hwnd();
  // Without these two steps the menu stays open when the user clicks away.
  SetForegroundWindow(window);
  const BOOL chosen =
      TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, window, nullptr);
  PostMessageW(window, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return static_cast<int>(chosen);
}

int Win32TrayHost::double_click_ms() const {
  return static_cast<int>(GetDoubleClickTime());
}

bool Win32TrayHost::light_taskbar() const {
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value != 0;
}

}  // namespace sorrelvox::platform::win32
