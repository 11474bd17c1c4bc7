#pragma once

// The autostart switch of this platform for the running executable: the
// Run key, its StartupApproved veto and the logon task on Windows; the XDG
// autostart entry under `config_home` ($XDG_CONFIG_HOME) elsewhere.

#include <filesystem>
#include <memory>

#include "core/autostart/autostart_switch.h"

namespace sorrelvox {

std::unique_ptr<AutostartSwitch> make_default_autostart(const std::filesystem::path& config_home);

}  // namespace sorrelvox
