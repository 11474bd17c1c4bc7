#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorrelvox::platform {

// A stored secret that cannot be read back as text (written by some other
// tool). It names only the target; the stored bytes never travel with it.
class SecretUndecodable : public std::runtime_error {
 public:
  explicit SecretUndecodable(const std::string& target)
      : std::runtime_error("credential '" + target + "' is not valid UTF-16-LE; re-save the key"),
        target_(target) {}
  const std::string& target() const noexcept { return target_; }

 private:
  std::string target_;
};

// The platform's credential store failed. `code` is the platform's own error
// number (a Win32 error, a GLib error code); the message never holds the
// secret.
class SecretStoreError : public std::runtime_error {
 public:
  SecretStoreError(const std::string& message, long code)
      : std::runtime_error(message), code_(code) {}
  long code() const noexcept { return code_; }

 private:
  long code_;
};

// The user's credential store: the Windows Credential Manager (generic
// credentials), the Secret Service on Linux. Secrets are UTF-8 text here;
// each backend stores them in its platform's own text form. Stateless and
// callable from any thread. Nothing here logs.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret stored under `target`, or nullopt when none is. Raises
  // SecretUndecodable for a stored value that is not text, SecretStoreError
  // for any other failure.
  virtual std::optional<std::string> read(const std::string& target) = 0;
  // Creates or replaces the secret. `secret` must be valid UTF-8
  // (std::invalid_argument otherwise).
  virtual void write(const std::string& target, std::string_view secret) = 0;
  // Removes the secret; one that does not exist counts as removed.
  virtual void remove(const std::string& target) = 0;
};

// The store of this platform; it lives for the whole process.
SecretStore& system_secret_store();

}  // namespace sorrelvox::platform
