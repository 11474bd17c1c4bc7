#pragma once

// The Linux switch: the per-user XDG autostart entry. The user's veto is
// what desktops write into that entry when the user turns it off in their
// startup settings. There is no counterpart of the elevated logon task: it
// reads as absent and cannot be chosen.

#include <filesystem>
#include <optional>

#include "core/autostart/autostart_switch.h"

namespace sorrelvox {

class DesktopEntryAutostart final : public AutostartSwitch {
 public:
  // `autostart_folder`: $XDG_CONFIG_HOME/autostart. `exe`: nullopt for a run
  // that has no executable to register (nothing is then written).
  DesktopEntryAutostart(std::filesystem::path autostart_folder,
                        std::optional<std::filesystem::path> exe);

  AutostartState state() override;
  AutostartState set_enabled(bool enabled) override;

  const std::filesystem::path& entry_path() const { return entry_; }

 private:
  std::filesystem::path entry_;
  std::optional<std::filesystem::path> exe_;
};

}  // namespace sorrelvox
