#include <windows.h>

#include <string>

#include "platform/thread_name.h"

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
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (length <= 0) return;
  try {
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                        length);
    set_description(GetCurrentThread(), wide.c_str());
  } catch (...) {
    // Naming is best effort.
  }
}

}  // namespace sorrelvox::platform
