/*
 * Reads string and binary values, writes strings and deletes values under HKEY_CURRENT_USER. Each
 * operation opens the key afresh with only the access right it needs and closes it on return, so
 * no handle lasts between calls. Both readers share one private routine that fetches the raw bytes
 * and the stored type, then decide for themselves whether that type suits them. Key names, value
 * names and text arrive as UTF-8 and are widened for the W functions.
 */
#include <windows.h>

#include "platform/user_registry.h"
#include "platform/win32/wide_text.h"

namespace sorrelvox::platform {

namespace {

// Closes the key on every return path. out() hands over the slot without closing what it holds, so
// a Key is filled at most once.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

class Win32UserRegistry final : public UserRegistry {
 public:
  std::optional<std::string> read_string(std::string_view key, std::string_view name) override {
    std::vector<std::uint8_t> bytes;
    DWORD type = 0;
    if (!read(key, name, bytes, type) || (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return std::nullopt;
    }
    // A stored string may end in one null, several or none, so the length comes from the byte size
    // and trailing nulls are cut: "ab" in 6 bytes gives 3 units, then 2. An empty value yields an
    // empty string, not nullopt.
    std::size_t count = bytes.size() / sizeof(wchar_t);
    const auto* wide = reinterpret_cast<const wchar_t*>(bytes.data());
    while (count > 0 && wide[count - 1] == L'\0')
      --count;
    return win32::narrow(wide, count);
  }

  std::optional<std::vector<std::uint8_t>> read_binary(std::string_view key,
                                                       std::string_view name) override {
    std::vector<std::uint8_t> bytes;
    DWORD type = 0;
    if (!read(key, name, bytes, type) || type != REG_BINARY) return std::nullopt;
    return bytes;
  }

  RegistryResult write_string(std::string_view key, std::string_view name,
                              std::string_view value) override {
    Key handle;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, win32::widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, handle.out(), nullptr) != ERROR_SUCCESS) {
      return RegistryResult::FAILED;
    }
    const std::wstring wide = win32::widen(value);
    // REG_SZ data is sized in bytes and includes the terminator: "ab" takes (2 + 1) * 2 = 6.
    const auto size = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(handle.get(), win32::widen(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide.c_str()), size) == ERROR_SUCCESS
               ? RegistryResult::OK
               : RegistryResult::FAILED;
  }

  RegistryResult delete_value(std::string_view key, std::string_view name) override {
    Key handle;
    // Opens without creating, so deleting from an absent key leaves it absent and reports MISSING,
    // just as an absent value does.
    const LONG opened =
        RegOpenKeyExW(HKEY_CURRENT_USER, win32::widen(key).c_str(), 0, KEY_SET_VALUE, handle.out());
    if (opened == ERROR_FILE_NOT_FOUND) return RegistryResult::MISSING;
    if (opened != ERROR_SUCCESS) return RegistryResult::FAILED;
    const LONG deleted = RegDeleteValueW(handle.get(), win32::widen(name).c_str());
    if (deleted == ERROR_FILE_NOT_FOUND) return RegistryResult::MISSING;
    return deleted == ERROR_SUCCESS ? RegistryResult::OK : RegistryResult::FAILED;
  }

 private:
  static bool read(std::string_view key, std::string_view name, std::vector<std::uint8_t>& bytes,
                   DWORD& type) {
    Key handle;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, win32::widen(key).c_str(), 0, KEY_QUERY_VALUE,
                      handle.out()) != ERROR_SUCCESS) {
      return false;
    }
    const std::wstring value_name = win32::widen(name);
    DWORD size = 0;
    if (RegQueryValueExW(handle.get(), value_name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return false;
    }
    bytes.resize(size);
    if (size == 0) return true;
    // A value that grew since the size query fails here; one that shrank is trimmed to the size
    // now reported.
    return RegQueryValueExW(handle.get(), value_name.c_str(), nullptr, &type, bytes.data(),
                            &size) == ERROR_SUCCESS &&
           (bytes.resize(size), true);
  }
};

}  // namespace

std::unique_ptr<UserRegistry> open_user_registry() {
  return std::make_unique<Win32UserRegistry>();
}

}  // namespace sorrelvox::platform
