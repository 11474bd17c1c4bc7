#include <windows.h>

#include <string>

#include "platform/thread_name.h"
#include "platform/win32/wide_text.h"

namespace sorrelvox::platform {

// SetThreadDescription exists from Windows 10 1607 on; it is looked up so
// that older systems simply keep unnamed threads.
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

void set_os_thread_name(std::string_view name) noexcept {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description == nullptr) return;
  try {
    const std::wstring wide = win32::widen(name);
    if (wide.empty()) return;
    set_description(GetCurrentThread(), wide.c_str());
  } catch (...) {
    // Naming is best effort.
  }
}

}  // namespace sorrelvox::platform
