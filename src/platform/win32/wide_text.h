/*
 * Converts text between the UTF-8 used by the callers and the UTF-16 that Windows takes, carries
 * window handles as plain integers, and closes kernel handles by scope. Both conversions call the
 * system twice, first for the length and then to fill a string of exactly that length; empty input
 * and a failed length query both give an empty string.
 */
#pragma once

// UTF-8 <-> UTF-16 for the desktop's Windows calls.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorrelvox::platform::win32 {

inline std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// Works from the count alone, so the input needs no terminator, and a null inside the count is
// converted like other characters.
inline std::string narrow(const wchar_t* wide, std::size_t count) {
  if (wide == nullptr || count == 0) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(count), utf8.data(), length, nullptr,
                      nullptr);
  return utf8;
}

// A window handle as the seams carry it, and back.
inline std::int64_t window_id(HWND window) {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window));
}
inline HWND window_handle(std::int64_t id) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(id));
}

// Closes a kernel handle on every path.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace sorrelvox::platform::win32
