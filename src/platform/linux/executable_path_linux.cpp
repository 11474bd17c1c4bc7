/*
 * Finds the running program's file through the /proc/self/exe link, or gives nullopt when that
 * fails.
 */
#include <system_error>

#include "platform/executable_path.h"

namespace sorrelvox::platform {

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

}  // namespace sorrelvox::platform
