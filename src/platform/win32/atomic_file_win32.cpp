#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mutex>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"

namespace sorrelvox::platform {
namespace {

std::mutex& write_lock() {
  static std::mutex lock;
  return lock;
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, DWORD error) {
  throw std::filesystem::filesystem_error(
      what, path, std::error_code(static_cast<int>(error), std::system_category()));
}

// Writes every byte and flushes it to the disk; answers 0 or an error code.
DWORD write_all(HANDLE file, std::string_view contents) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return GetLastError();
    data += written;
    left -= written;
  }
  return FlushFileBuffers(file) ? 0 : GetLastError();
}

}  // namespace

std::filesystem::path atomic_temp_path(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp += L".tmp-" + std::to_wstring(GetCurrentProcessId());
  return temp;
}

void replace_file_atomically(const std::filesystem::path& target, std::string_view contents) {
  const std::lock_guard guard(write_lock());
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);

  const std::filesystem::path temp = atomic_temp_path(target);
  // Whatever sits at the staging name (a crash's leftover, or a link planted
  // to redirect the write) is removed, never written through: the file is
  // created afresh.
  DeleteFileW(temp.c_str());
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot create the temporary file", temp, GetLastError());
  DWORD error = write_all(file, contents);
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error != 0) {
    DeleteFileW(temp.c_str());
    fail("cannot write the temporary file", temp, error);
  }
  if (!MoveFileExW(temp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    DeleteFileW(temp.c_str());
    fail("cannot replace the file", target, error);
  }
}

}  // namespace sorrelvox::platform
