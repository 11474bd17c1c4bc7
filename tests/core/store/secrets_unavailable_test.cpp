#include <gtest/gtest.h>

#include <cstdlib>

#include "core/store/secrets.h"

namespace sorrelvox {
namespace {

// This executable's session bus address leads nowhere; it is set before
// libsecret is first used.
TEST(SecretStoreWithoutService, FailuresRaiseWithoutTheKey) {
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sorrelvox-no-bus", 1), 0);
  const std::string key = "gsk_must_not_appear_anywhere";
  try {
    write_secret(TARGET_GROQ, key);
    FAIL() << "stored without a service";
  } catch (const SecretStoreError& error) {
    EXPECT_EQ(std::string(error.what()).find(key), std::string::npos);
    EXPECT_EQ(std::string(error.what()).rfind("Secret Service store failed", 0), 0u)
        << error.what();
  }
  EXPECT_THROW(read_secret(TARGET_GROQ), SecretStoreError);
  EXPECT_THROW(delete_secret(TARGET_GROQ), SecretStoreError);
}

}  // namespace
}  // namespace sorrelvox
