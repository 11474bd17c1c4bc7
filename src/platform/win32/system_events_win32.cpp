#include "platform/win32/system_events_win32.h"

#include "platform/win32/wide_text.h"

namespace sorrelvox::platform::win32 {

void Win32SystemEvents::on(unsigned message, Handler handler) {
  window_.on(
      message,
      [handler = std::move(handler)](WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
        const auto answer =
            handler(static_cast<std::uintptr_t>(wparam), static_cast<std::intptr_t>(lparam));
        if (!answer) return std::nullopt;
        return static_cast<LRESULT>(*answer);
      });
}

void Win32SystemEvents::block_shutdown(const std::string& reason) {
  if (HWND window = window_.hwnd()) ShutdownBlockReasonCreate(window, widen(reason).c_str());
}

void Win32SystemEvents::unblock_shutdown() {
  if (HWND window = window_.hwnd()) ShutdownBlockReasonDestroy(window);
}

}  // namespace sorrelvox::platform::win32
