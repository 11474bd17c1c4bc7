/*
 * Opens a file for appending and writes raw bytes to it. The constructor throws when the open
 * fails, while append_raw answers false and may by then have written part of the data. The handle
 * is kept as a NativeFile and closed by the destructor.
 */
#include <windows.h>

#include <system_error>

#include "platform/append_file.h"

namespace sorrelvox::platform {

namespace {
HANDLE as_handle(NativeFile file) {
  return reinterpret_cast<HANDLE>(file);
}
}  // namespace

bool append_raw(NativeFile file, const char* data, std::size_t size) noexcept {
  if (file == NO_FILE) return false;
  while (size > 0) {
    // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB.
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(as_handle(file), data, chunk, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

AppendFile::AppendFile(const std::filesystem::path& path) {
  // FILE_APPEND_DATA alone makes every write land at the current end.
  HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::filesystem::filesystem_error(
        "cannot open log file", path,
        std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
  LARGE_INTEGER size{};
  // A failed size query does not fail the open; size_ then keeps its initial value.
  if (GetFileSizeEx(handle, &size)) size_ = static_cast<std::uintmax_t>(size.QuadPart);
  file_ = reinterpret_cast<NativeFile>(handle);
}

AppendFile::~AppendFile() {
  if (file_ != NO_FILE) CloseHandle(as_handle(file_));
}

}  // namespace sorrelvox::platform
