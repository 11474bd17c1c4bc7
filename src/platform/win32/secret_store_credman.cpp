// The Windows Credential Manager: one generic credential per target, the
// secret stored as the UTF-16LE bytes of its text (as Windows's own tools
// store text), persisted for this user on this machine.
// <windows.h> must come before <wincred.h>.
// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <memory>
#include <vector>

#include "platform/secret_store.h"
#include "platform/utf16le.h"

namespace sorrelvox::platform {
namespace {

constexpr DWORD NOT_FOUND = 1168;  // ERROR_NOT_FOUND
constexpr wchar_t USER_NAME[] = L"Sorrelvox";

std::wstring wide(const std::string& text) {
  const auto bytes = utf16le_from_utf8(text);
  if (!bytes) throw std::invalid_argument("the target name is not valid UTF-8 text");
  std::wstring out(bytes->size() / 2, L'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<wchar_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
  }
  return out;
}

[[noreturn]] void raise(const char* call, DWORD code) {
  throw SecretStoreError(
      std::string("Credential Manager ") + call + " failed with error " + std::to_string(code),
      static_cast<long>(code));
}

struct CredFreer {
  void operator()(PCREDENTIALW credential) const noexcept { CredFree(credential); }
};

class CredentialManagerStore final : public SecretStore {
 public:
  std::optional<std::string> read(const std::string& target) override {
    const std::wstring name = wide(target);
    PCREDENTIALW raw = nullptr;
    if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
      const DWORD code = GetLastError();
      if (code == NOT_FOUND) return std::nullopt;
      raise("CredReadW", code);
    }
    const std::unique_ptr<CREDENTIALW, CredFreer> credential(raw);
    std::optional<std::string> text;
    if (credential->CredentialBlobSize > 0) {
      text = utf8_from_utf16le(std::span<const std::uint8_t>(credential->CredentialBlob,
                                                             credential->CredentialBlobSize));
    } else {
      text = std::string();
    }
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    // The decoding failure is dropped before the error is raised, so nothing
    // raised here still holds the blob.
    if (!text) throw SecretUndecodable(target);
    return text;
  }

  void write(const std::string& target, std::string_view secret) override {
    std::wstring name = wide(target);
    auto blob = utf16le_from_utf8(secret);
    if (!blob) throw std::invalid_argument("the secret is not valid UTF-8 text");
    std::wstring user(USER_NAME);
    CREDENTIALW credential{};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob->size());
    credential.CredentialBlob = blob->empty() ? nullptr : blob->data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = user.data();
    const BOOL ok = CredWriteW(&credential, 0);
    const DWORD code = ok ? 0 : GetLastError();
    wipe(*blob);
    if (!ok) raise("CredWriteW", code);
  }

  void remove(const std::string& target) override {
    const std::wstring name = wide(target);
    if (CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0)) return;
    const DWORD code = GetLastError();
    if (code != NOT_FOUND) raise("CredDeleteW", code);
  }
};

}  // namespace

SecretStore& system_secret_store() {
  static CredentialManagerStore store;
  return store;
}

}  // namespace sorrelvox::platform
