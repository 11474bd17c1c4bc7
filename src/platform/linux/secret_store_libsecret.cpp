// The Secret Service (GNOME Keyring, KWallet and others) through libsecret.
// Each secret is one item in the default collection, labelled with its
// target name and found by a "target" attribute holding the same name, so
// that `secret-tool lookup target <name>` finds it too. Secrets are stored as
// UTF-8 text.
#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "platform/secret_store.h"
#include "platform/utf16le.h"
#include "unicode/utf8.h"

namespace sorrelvox::platform {
namespace {

constexpr const char* SCHEMA_NAME = "org.sorrelvox.Credential";

const SecretSchema* credential_schema() {
  // Items are matched by the target attribute alone, so an item that another
  // tool stored with that attribute is found as well.
  static const SecretSchema schema = {
      SCHEMA_NAME,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};

// The service's own description of the failure, unless it could carry the
// secret (it should not, but the secret must never reach an error text).
[[noreturn]] void raise(const char* operation, ErrorPtr error, std::string_view secret = {}) {
  std::string message = std::string("Secret Service ") + operation + " failed";
  const std::string detail = error && error->message != nullptr ? error->message : "";
  if (!detail.empty() && (secret.empty() || detail.find(secret) == std::string::npos)) {
    message += ": " + detail;
  }
  throw SecretStoreError(message, error ? error->code : 0);
}

struct ListFree {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};

struct TableUnref {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};

// Removes the items for `target` that another tool stored under its own
// schema: after a write, ours is the only answer a lookup can give.
void remove_foreign_items(const std::string& target) {
  GError* raw_error = nullptr;
  const std::unique_ptr<GList, ListFree> items(
      secret_password_search_sync(credential_schema(), SECRET_SEARCH_ALL, nullptr, &raw_error,
                                  "target", target.c_str(), static_cast<const char*>(nullptr)));
  ErrorPtr error(raw_error);
  if (error) raise("search", std::move(error));
  for (GList* it = items.get(); it != nullptr; it = it->next) {
    // Only items of the service itself can be deleted one by one.
    if (!g_type_check_instance_is_a(static_cast<GTypeInstance*>(it->data),
                                    secret_item_get_type())) {
      continue;
    }
    auto* item = static_cast<SecretItem*>(it->data);
    const std::unique_ptr<GHashTable, TableUnref> attributes(secret_item_get_attributes(item));
    const auto* schema =
        attributes ? static_cast<const char*>(g_hash_table_lookup(attributes.get(), "xdg:schema"))
                   : nullptr;
    if (schema != nullptr && std::string_view(schema) == SCHEMA_NAME) continue;
    raw_error = nullptr;
    secret_item_delete_sync(item, nullptr, &raw_error);
    ErrorPtr delete_error(raw_error);
    if (delete_error) raise("delete", std::move(delete_error));
  }
}

// libsecret's secure memory pool is guarded by a lock the race detector
// cannot see, and a key operation is rare: one call at a time keeps every
// use plainly ordered.
class LibsecretStore final : public SecretStore {
 public:
  std::optional<std::string> read(const std::string& target) override {
    const std::lock_guard guard(lock_);
    GError* raw_error = nullptr;
    SecretValue* raw =
        secret_password_lookup_binary_sync(credential_schema(), nullptr, &raw_error, "target",
                                           target.c_str(), static_cast<const char*>(nullptr));
    ErrorPtr error(raw_error);
    const std::unique_ptr<SecretValue, ValueUnref> value(raw);
    if (error) raise("lookup", std::move(error));
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    const std::string_view stored(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    if (!unicode::is_valid(stored)) throw SecretUndecodable(target);
    return std::string(stored);
  }

  void write(const std::string& target, std::string_view secret) override {
    const std::lock_guard guard(lock_);
    if (!unicode::is_valid(secret))
      throw std::invalid_argument("the secret is not valid UTF-8 text");
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw_error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, target.c_str(), value.get(), nullptr,
        &raw_error, "target", target.c_str(), static_cast<const char*>(nullptr));
    ErrorPtr error(raw_error);
    if (error || !stored) raise("store", std::move(error), secret);
    remove_foreign_items(target);
  }

  void remove(const std::string& target) override {
    const std::lock_guard guard(lock_);
    GError* raw_error = nullptr;
    // Answers false when nothing matched: that counts as removed.
    secret_password_clear_sync(credential_schema(), nullptr, &raw_error, "target", target.c_str(),
                               static_cast<const char*>(nullptr));
    ErrorPtr error(raw_error);
    if (error) raise("clear", std::move(error));
  }

 private:
  std::mutex lock_;
};

}  // namespace

SecretStore& system_secret_store() {
  static LibsecretStore store;
  return store;
}

}  // namespace sorrelvox::platform
