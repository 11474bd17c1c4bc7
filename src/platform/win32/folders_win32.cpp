/*
 * Builds the local and roaming folders from environment variables, throwing FoldersUnavailable if
 * one is missing or empty.
 */
#include <windows.h>

#include <string>

#include "platform/folders.h"

namespace sorrelvox::platform {
namespace {

std::filesystem::path known_folder(const wchar_t* variable, const char* name) {
  DWORD needed = GetEnvironmentVariableW(variable, nullptr, 0);
  if (needed == 0) throw FoldersUnavailable(name);
  std::wstring value(needed, L'\0');
  DWORD written = GetEnvironmentVariableW(variable, value.data(), needed);
  // needed counts the terminating null, written does not: ten characters give 11, then 10. A
  // written of 11 or more means the value grew between the calls.
  if (written == 0 || written >= needed) throw FoldersUnavailable(name);
  value.resize(written);
  return std::filesystem::path(value) / APP_FOLDER_NAME;
}

}  // namespace

UserFolders user_folders() {
  return UserFolders{
      .local = known_folder(L"LOCALAPPDATA", "LOCALAPPDATA"),
      .roaming = known_folder(L"APPDATA", "APPDATA"),
  };
}

}  // namespace sorrelvox::platform
