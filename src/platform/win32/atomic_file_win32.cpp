/*
 * Supplies the Win32 file steps for replacing a file through a temporary one: create it, write,
 * flush, close, then rename it over the target. Each step reports a std::error_code that is empty
 * on success, and the caller carries the open handle from one step to the next.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/atomic_file.h"
#include "platform/file_ops.h"

namespace sorrelvox::platform {
namespace {

// Call it directly after the failing call, because another Win32 call may overwrite the thread's
// error value.
std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

HANDLE handle_of(FileOps::Handle file) {
  return reinterpret_cast<HANDLE>(file);
}

class Win32FileOps final : public FileOps {
 public:
  std::error_code create_folders(const std::filesystem::path& folder) override {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error;
  }

  std::error_code create_new(const std::filesystem::path& path, Handle& out) override {
    // CREATE_NEW refuses a path that already exists, and share mode 0 keeps other opens out until
    // the handle is closed.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    out = reinterpret_cast<Handle>(file);
    return {};
  }

  std::error_code write(Handle file, std::string_view bytes) override {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteFile(handle_of(file), data, chunk, &written, nullptr)) return last_error();
      data += written;
      left -= written;
    }
    return {};
  }

  std::error_code flush(Handle file) override {
    return FlushFileBuffers(handle_of(file)) ? std::error_code() : last_error();
  }

  std::error_code close(Handle file) override {
    return CloseHandle(handle_of(file)) ? std::error_code() : last_error();
  }

  // Write-through: the move is on the disk when the call returns.
  std::error_code rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // so both paths must be on one volume.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? std::error_code()
               : last_error();
  }

  std::error_code remove(const std::filesystem::path& path) override {
    if (DeleteFileW(path.c_str())) return {};
    const DWORD error = GetLastError();
    // A file that is already gone counts as removed, so cleanup may be repeated.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return std::error_code(static_cast<int>(error), std::system_category());
  }

  // The write-through rename needs no folder flush.
  std::error_code flush_folder(const std::filesystem::path&) override { return {}; }
};

}  // namespace

FileOps& system_file_ops() {
  static Win32FileOps ops;
  return ops;
}

std::filesystem::path atomic_temp_path(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  // Appending to the full path keeps the temporary file in the target's folder, and so on its
  // volume. In process 1234, a.json becomes a.json.tmp-1234.
  temp += L".tmp-" + std::to_wstring(GetCurrentProcessId());
  return temp;
}

}  // namespace sorrelvox::platform
