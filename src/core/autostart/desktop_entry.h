#pragma once

// The XDG autostart entry ($XDG_CONFIG_HOME/autostart/sorrelvox.desktop)
// written and read as text. Pure.

#include <optional>
#include <string>
#include <string_view>

namespace sorrelvox {

inline constexpr std::string_view AUTOSTART_FILE_NAME = "sorrelvox.desktop";

struct DesktopEntryFacts {
  // The executable the Exec line starts, unquoted and unescaped; nullopt
  // when there is no Exec line with a command.
  std::optional<std::string> command;
  // The user's veto from the desktop's startup settings: Hidden=true or
  // X-GNOME-Autostart-enabled=false.
  bool vetoed = false;
};

// The Exec value that starts `exe` with no arguments: quoted, with the
// characters the format reserves escaped.
std::string exec_value(std::string_view exe);

// The whole entry for `exe`, without any veto.
std::string autostart_entry(std::string_view exe);

// Reads the keys of the [Desktop Entry] group.
DesktopEntryFacts read_autostart_entry(std::string_view text);

}  // namespace sorrelvox
