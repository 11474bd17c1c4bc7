#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace sorrelvox::platform {

// The per-user folders, each already ending in "Sorrelvox".
//   local:   history.db, audio/, logs/      (%LOCALAPPDATA% on Windows)
//   roaming: config.json                    (%APPDATA% on Windows)
struct UserFolders {
  std::filesystem::path local;
  std::filesystem::path roaming;
};

// Raised when the environment names no usable base folder.
class FoldersUnavailable : public std::runtime_error {
 public:
  explicit FoldersUnavailable(const std::string& variable)
      : std::runtime_error("environment variable " + variable + " is not set") {}
};

inline constexpr const char* APP_FOLDER_NAME = "Sorrelvox";

// Looks up one environment variable; nullopt when unset or empty.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The XDG rules: $XDG_DATA_HOME or ~/.local/share, $XDG_CONFIG_HOME or
// ~/.config. Relative XDG values are ignored, as the XDG spec requires.
UserFolders xdg_user_folders(const EnvLookup& env);

// The folders of this platform, from the process environment. Any thread;
// throws FoldersUnavailable when the environment names no base folder.
UserFolders user_folders();

// Reads the process environment.
std::optional<std::string> getenv_nonempty(const std::string& name);

}  // namespace sorrelvox::platform
