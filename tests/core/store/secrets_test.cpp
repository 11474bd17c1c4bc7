/*
 * Runs the credential functions against a Secret Service and checks them from two sides: through
 * read_secret, and through libsecret calls that look at the same items as a different program
 * would. The fixture deletes two targets before each test, so no test depends on what another left
 * behind. The helpers with their own schema plant raw bytes or list labels, which lets the tests
 * cover content that write_secret did not store. The last test uses the store from several threads
 * at once.
 */
#include "core/store/secrets.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <thread>
#include <vector>

#include "secrets/secret_service.h"

namespace sorrelvox {
namespace {

// Registered while globals are initialised, so the environment is in place before RUN_ALL_TESTS
// starts. GoogleTest owns the object; the pointer is just there to give the call a place at
// namespace scope.
const auto* const secret_service =
    ::testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment);

// Another program's view of the store: items found by the target attribute
// alone, whatever schema stored them.
const SecretSchema* foreign_schema() {
  // SECRET_SCHEMA_DONT_MATCH_NAME leaves the schema name out of the lookup, so the target
  // attribute decides alone. The entry with a null name ends the attribute list.
  static const SecretSchema schema = {
      "org.example.OtherTool",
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

// Stores the bytes as given, with none of the checks in write_secret. A failed ASSERT here leaves
// just this helper; the calling test carries on.
void store_foreign_bytes(const std::string& target, const std::string& bytes) {
  SecretValue* value =
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  GError* error = nullptr;
  // The attributes are variadic name and value pairs, ended by a null pointer.
  secret_password_store_binary_sync(foreign_schema(), SECRET_COLLECTION_DEFAULT, "other tool",
                                    value, nullptr, &error, "target", target.c_str(),
                                    static_cast<const char*>(nullptr));
  secret_value_unref(value);
  ASSERT_EQ(error, nullptr) << error->message;
}

// Labels of the items holding `target`, as another tool lists them.
std::vector<std::string> labels_for(const std::string& target) {
  GError* error = nullptr;
  GList* items =
      secret_password_search_sync(foreign_schema(), SECRET_SEARCH_ALL, nullptr, &error, "target",
                                  target.c_str(), static_cast<const char*>(nullptr));
  std::vector<std::string> labels;
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<SecretRetrievable*>(it->data);
    // The label is a copy that belongs to the caller, hence the g_free after it has gone into the
    // vector.
    gchar* label = secret_retrievable_get_label(item);
    labels.emplace_back(label != nullptr ? label : "");
    g_free(label);
  }
  // Frees the list and drops the reference held on each item, so nothing from it may be used
  // afterwards.
  g_list_free_full(items, g_object_unref);
  if (error != nullptr) g_error_free(error);
  return labels;
}

// Both fixed targets are absent when a test body starts. The service requirement comes first
// because the deletes already need the store.
class SecretStore : public ::testing::Test {
 protected:
  void SetUp() override {
    SORRELVOX_REQUIRE_SECRET_SERVICE();
    delete_secret(TARGET_GROQ);
    delete_secret(TARGET_POLISH);
  }
};

TEST_F(SecretStore, NeverWrittenReadsAsAbsentAndDeletingItSucceeds) {
  EXPECT_EQ(read_secret(TARGET_GROQ), std::nullopt);
  EXPECT_NO_THROW(delete_secret(TARGET_GROQ));
  EXPECT_NO_THROW(delete_secret("Sorrelvox/never-written"));
}

TEST_F(SecretStore, WrittenKeysReadBackAsTheSameText) {
  // There is no delete between rounds, so from the second key on each write replaces an existing
  // item. The single label expected after the loop relies on that.
  for (const std::string key : {"gsk_live_0123456789abcdefABCDEF", "ключ-секрет", "🔑 key 𝄞",
                                "with \"quotes\" and \\ backslash", "x"}) {
    write_secret(TARGET_GROQ, key);
    EXPECT_EQ(read_secret(TARGET_GROQ), key);
  }
  // Replacing keeps one item, labelled with the target name.
  EXPECT_EQ(labels_for(std::string(TARGET_GROQ)),
            std::vector<std::string>{std::string(TARGET_GROQ)});
  delete_secret(TARGET_GROQ);
  EXPECT_EQ(read_secret(TARGET_GROQ), std::nullopt);
  EXPECT_TRUE(labels_for(std::string(TARGET_GROQ)).empty());
}

TEST_F(SecretStore, TargetsAreKeptApart) {
  write_secret(TARGET_GROQ, "groq key");
  write_secret(TARGET_POLISH, "polish key");
  delete_secret(TARGET_POLISH);
  EXPECT_EQ(read_secret(TARGET_GROQ), "groq key");
  EXPECT_EQ(read_secret(TARGET_POLISH), std::nullopt);
}

TEST_F(SecretStore, TextStoredByAnotherToolReadsBack) {
  // The bytes planted here are the literal's UTF-8, so this covers reading an item that is not in
  // UTF-16.
  store_foreign_bytes(std::string(TARGET_GROQ), "ключ от другой программы");
  EXPECT_EQ(read_secret(TARGET_GROQ), "ключ от другой программы");
}

TEST_F(SecretStore, UndecodableBlobRaisesWithoutItsBytes) {
  // These bytes fail in both encodings: FF and FE never occur in UTF-8, and three bytes cannot be
  // whole UTF-16 units.
  const std::string blob = "\xff\xfe\x41";
  store_foreign_bytes(std::string(TARGET_GROQ), blob);
  try {
    read_secret(TARGET_GROQ);
    FAIL() << "an undecodable blob was read";
  } catch (const SecretUndecodable& error) {
    EXPECT_EQ(error.target(), TARGET_GROQ);
    const std::string message = error.what();
    EXPECT_EQ(message,
              "credential 'Sorrelvox/groq-api-key' is not valid UTF-16-LE; re-save the key");
    EXPECT_EQ(message.find(blob), std::string::npos);
  }
  // Re-saving the key repairs it: the other tool's item gives way to ours.
  write_secret(TARGET_GROQ, "fresh");
  EXPECT_EQ(read_secret(TARGET_GROQ), "fresh");
  EXPECT_EQ(labels_for(std::string(TARGET_GROQ)),
            std::vector<std::string>{std::string(TARGET_GROQ)});
}

TEST_F(SecretStore, KeyThatIsNoTextIsRefusedBeforeAnythingIsStored) {
  write_secret(TARGET_GROQ, "kept");
  // C3 announces a two-byte character, but 28 is no continuation byte. The old key must survive,
  // which shows that the text is checked before the stored item is touched.
  EXPECT_THROW(write_secret(TARGET_GROQ, "\xc3\x28"), std::invalid_argument);
  EXPECT_EQ(read_secret(TARGET_GROQ), "kept");
}

TEST_F(SecretStore, CallsFromSeveralThreadsEachSeeTheirOwnTarget) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized. Each thread writes its own slot, so no lock
  // is needed, and the slots are read after the joins.
  std::vector<int> matched(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &matched] {
      const std::string target = "Sorrelvox/test-thread-" + std::to_string(t);
      for (int round = 0; round < 3; ++round) {
        // The key names both thread and round, for example "key-2-1", so a value from another
        // thread or from an earlier round does not count as a match.
        const std::string key = "key-" + std::to_string(t) + "-" + std::to_string(round);
        write_secret(target, key);
        if (read_secret(target) == key) ++matched[static_cast<std::size_t>(t)];
      }
      delete_secret(target);
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(matched, std::vector<int>(4, 3));
}

}  // namespace
}  // namespace sorrelvox
