#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.h"

namespace sorrelvox {

// Target name of the speech-to-text service's API key.
inline constexpr std::string_view TARGET_GROQ = "Sorrelvox/groq-api-key";
// Reserved for a text-polishing key; nothing stores or reads it.
inline constexpr std::string_view TARGET_POLISH = "Sorrelvox/polish-api-key";

using platform::SecretStoreError;
using platform::SecretUndecodable;

// The API key is kept in the platform's credential store and nowhere else.
// These are the only functions that touch the stored value; none logs, and
// no error they raise holds the key. Callable from any thread.

// The key stored under `target`, or nullopt when none is (an ordinary
// answer, not a failure). Raises SecretUndecodable for a stored value that
// is not text; any other store failure propagates (SecretStoreError).
std::optional<std::string> read_secret(std::string_view target);
// Creates or replaces the key. Errors propagate.
void write_secret(std::string_view target, std::string_view key);
// Removes the key; a key that does not exist counts as removed.
void delete_secret(std::string_view target);

// The same over a given store.
std::optional<std::string> read_secret(platform::SecretStore& store, std::string_view target);
void write_secret(platform::SecretStore& store, std::string_view target, std::string_view key);
void delete_secret(platform::SecretStore& store, std::string_view target);

}  // namespace sorrelvox
