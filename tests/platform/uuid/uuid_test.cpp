/*
 * Checks that new_uuid_text() returns lower-case version 4 UUIDs and that 1000 calls give no
 * duplicate, which the set would drop and so shrink.
 */
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace sorrelvox::platform {
namespace {

TEST(Uuid, CanonicalRandomAndFresh) {
  const std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_uuid_text();
    ASSERT_TRUE(std::regex_match(id, canonical)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace sorrelvox::platform
