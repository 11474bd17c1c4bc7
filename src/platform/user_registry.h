#pragma once

// Values under the current user's registry hive (HKEY_CURRENT_USER), for the
// per-user startup entry. Windows only: Linux keeps its startup entry in a
// file and has no counterpart.
//
// Thread rule: any thread; every call opens and closes its key.
// Failure form: reads answer nullopt for a missing key or value, a value of
// another type, or any failure; writes answer a RegistryResult.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelvox::platform {

enum class RegistryResult { OK, MISSING, FAILED };

class UserRegistry {
 public:
  virtual ~UserRegistry() = default;
  // A REG_SZ (or REG_EXPAND_SZ) value as UTF-8.
  virtual std::optional<std::string> read_string(std::string_view key, std::string_view name) = 0;
  // A REG_BINARY value's bytes.
  virtual std::optional<std::vector<std::uint8_t>> read_binary(std::string_view key,
                                                               std::string_view name) = 0;
  // Creates the key when needed and sets a REG_SZ value.
  virtual RegistryResult write_string(std::string_view key, std::string_view name,
                                      std::string_view value) = 0;
  // MISSING when the key or the value did not exist.
  virtual RegistryResult delete_value(std::string_view key, std::string_view name) = 0;
};

#ifdef _WIN32
std::unique_ptr<UserRegistry> open_user_registry();
#endif

}  // namespace sorrelvox::platform
