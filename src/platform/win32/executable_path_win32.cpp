/*
 * Finds the full path of the running program, retrying with a larger buffer.
 */
#include <windows.h>

#include <string>

#include "platform/executable_path.h"

namespace sorrelvox::platform {

std::optional<std::filesystem::path> running_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 6; ++attempt) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A length equal to the buffer size means a truncated path; six tries go from 260 to 8320
    // characters.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

}  // namespace sorrelvox::platform
