/*
 * Reads, writes and deletes secrets by handing each call to a secret store. The overloads without
 * a store argument forward to those that take one, passing the platform's system store, so both
 * routes behave alike and store errors pass through uncaught.
 */
#include "core/store/secrets.h"

namespace sorrelvox {

std::optional<std::string> read_secret(platform::SecretStore& store, std::string_view target) {
  return store.read(std::string(target));
}

void write_secret(platform::SecretStore& store, std::string_view target, std::string_view key) {
  store.write(std::string(target), key);
}

void delete_secret(platform::SecretStore& store, std::string_view target) {
  store.remove(std::string(target));
}

std::optional<std::string> read_secret(std::string_view target) {
  return read_secret(platform::system_secret_store(), target);
}

void write_secret(std::string_view target, std::string_view key) {
  write_secret(platform::system_secret_store(), target, key);
}

void delete_secret(std::string_view target) {
  delete_secret(platform::system_secret_store(), target);
}

}  // namespace sorrelvox
