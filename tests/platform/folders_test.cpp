/*
 * Checks how the per-user folders follow from environment variables, with a map standing in for
 * the real environment, and that the system clock delivers plausible milliseconds.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/clock.h"

namespace sorrelvox::platform {
namespace {

// The map is captured by value, so the returned lookup does not depend on the argument's lifetime.
// An empty value is reported as unset, just like a missing name.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
}

TEST(XdgUserFolders, FallsBackToHomeAndHonoursAbsoluteOverrides) {
#ifdef _WIN32
  GTEST_SKIP() << "XDG folders are POSIX paths; Windows takes its folders from the Known Folders";
#endif
  struct Case {
    std::map<std::string, std::string> env;
    std::string local;
    std::string roaming;
  };
  const std::vector<Case> cases = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/Sorrelvox", "/home/u/.config/Sorrelvox"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}},
       "/d/Sorrelvox",
       "/c/Sorrelvox"},
      // Relative values are invalid under the XDG rules and are ignored.
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CONFIG_HOME", ""}},
       "/home/u/.local/share/Sorrelvox",
       "/home/u/.config/Sorrelvox"},
      {{{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}, "/d/Sorrelvox", "/c/Sorrelvox"},
  };
  for (const auto& c : cases) {
    const UserFolders folders = xdg_user_folders(env_of(c.env));
    EXPECT_EQ(folders.local, c.local);
    EXPECT_EQ(folders.roaming, c.roaming);
  }
}

TEST(XdgUserFolders, NoHomeAndNoOverrideIsAnError) {
  EXPECT_THROW(xdg_user_folders(env_of({})), FoldersUnavailable);
  // The data folder alone could be resolved to /d/Sorrelvox, but the config folder has no home to
  // fall back to, so the whole call fails instead of returning half a result.
  EXPECT_THROW(xdg_user_folders(env_of({{"XDG_DATA_HOME", "/d"}})), FoldersUnavailable);
}

TEST(SystemClock, MonotonicNeverGoesBackAndWallIsUnixMilliseconds) {
  const Clock& clock = system_clock();
  std::int64_t previous = clock.monotonic_ms();
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t now = clock.monotonic_ms();
    // Equal readings are allowed, because many passes of the loop fit into one millisecond.
    ASSERT_GE(now, previous);
    previous = now;
  }
  // 2020-01-01 and 2100-01-01 bracket any plausible run of this program.
  EXPECT_GT(clock.wall_ms(), 1577836800000);
  EXPECT_LT(clock.wall_ms(), 4102444800000);
}

}  // namespace
}  // namespace sorrelvox::platform
