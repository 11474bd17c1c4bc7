#pragma once

// The running executable's full, resolved path: what autostart registers
// and what the interface process is started from.
//
// Thread rule: any thread. Failure form: nullopt when the system does not
// tell (never throws).

#include <filesystem>
#include <optional>

namespace sorrelvox::platform {

std::optional<std::filesystem::path> running_executable();

}  // namespace sorrelvox::platform
