#pragma once

// The notification-area icon on Windows: Shell_NotifyIconW version 4 on the
// hidden window, identified by the window and uID 1 (no GUID: the shell
// ties a GUID to the executable's path). Each image becomes an icon through
// a top-down 32-bit DIB section and CreateIconIndirect. TaskbarCreated
// (Explorer restarting) adds the icon again with the last look and tooltip.

// shellapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <mutex>
#include <vector>

#include "platform/tray_host.h"
#include "platform/win32/hidden_window_win32.h"

namespace sorrelvox::platform::win32 {

inline constexpr UINT TRAY_CALLBACK_MSG = WM_APP + 84;
inline constexpr UINT TRAY_UID = 1;

class Win32TrayHost final : public TrayHost {
 public:
  // The window must be running.
  explicit Win32TrayHost(HiddenWindow& window);
  ~Win32TrayHost() override;

  void set_callbacks(TrayCallbacks callbacks) override;
  void set_images(std::span<const TrayPixels> images) override;
  bool add(std::size_t index, const std::string& tooltip) override;
  bool modify(std::size_t index, const std::string& tooltip) override;
  bool balloon(const std::string& title, const std::string& text, BalloonLevel level) override;
  void remove() override;
  int show_menu(const std::vector<TrayMenuItem>& items, int x, int y) override;
  int double_click_ms() const override;
  bool light_taskbar() const override;

 private:
  NOTIFYICONDATAW base() const;
  NOTIFYICONDATAW full() const;  // under mutex_
  bool add_and_set_version();    // under mutex_
  std::optional<LRESULT> on_callback(WPARAM wparam, LPARAM lparam);
  std::optional<LRESULT> on_taskbar_created();
  void free_icons();

  HiddenWindow& window_;
  TrayCallbacks callbacks_;
  mutable std::mutex mutex_;
  std::vector<HICON> icons_;
  std::size_t index_ = 0;
  std::wstring tooltip_;
  bool added_ = false;
};

// One icon from the pixels: a 32 x 32 top-down DIB section and an empty
// monochrome mask (the alpha channel carries the shape). Null on failure.
HICON icon_from_pixels(const TrayPixels& pixels);

}  // namespace sorrelvox::platform::win32
