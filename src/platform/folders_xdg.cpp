/*
 * Resolves the per-user folders from environment variables through a lookup that the caller
 * supplies. HOME is consulted only for a folder whose XDG variable gives no absolute path.
 */
#include <cstdlib>

#include "platform/folders.h"

namespace sorrelvox::platform {
namespace {

std::filesystem::path base_folder(const EnvLookup& env, const std::string& variable,
                                  const char* home_relative) {
  // With HOME=/home/u, an XDG_DATA_HOME of "data" is relative and falls through, giving
  // /home/u/.local/share.
  if (auto value = env(variable)) {
    std::filesystem::path path(*value);
    if (path.is_absolute()) return path;
  }
  auto home = env("HOME");
  if (!home) throw FoldersUnavailable("HOME");
  return std::filesystem::path(*home) / home_relative;
}

}  // namespace

UserFolders xdg_user_folders(const EnvLookup& env) {
  return UserFolders{
      .local = base_folder(env, "XDG_DATA_HOME", ".local/share") / APP_FOLDER_NAME,
      .roaming = base_folder(env, "XDG_CONFIG_HOME", ".config") / APP_FOLDER_NAME,
  };
}

std::optional<std::string> getenv_nonempty(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace sorrelvox::platform
