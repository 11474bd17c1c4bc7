/*
 * Checks that replacing a file survives a power cut at any step. A simulated disk keeps two views,
 * what programs see now and what would remain after a cut. The first test pins down that
 * simulation, since the second relies on it to inspect the target after the steps of a
 * replacement.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <set>

#include "support/common/power_cut_disk.h"

namespace sorrelvox {
namespace {

using test::PowerCutDisk;

const std::filesystem::path TARGET = "/data/sorrelvox/config.json";

TEST(PowerCutDisk, KeepsOnlyWhatWasFlushed) {
  PowerCutDisk disk;
  platform::FileOps::Handle file = 0;
  // The disk calls return something that is true on failure, hence ASSERT_FALSE for success.
  ASSERT_FALSE(disk.create_new("/d/a", file));
  ASSERT_FALSE(disk.write(file, "bytes"));
  ASSERT_FALSE(disk.close(file));
  ASSERT_FALSE(disk.flush_folder("/d"));
  EXPECT_EQ(disk.after_power_cut(), (PowerCutDisk::Files{{"/d/a", ""}}))
      << "a name whose bytes were never flushed survives empty";

  ASSERT_FALSE(disk.create_new("/d/b", file));
  ASSERT_FALSE(disk.write(file, "flushed"));
  // Only bytes written before this flush are kept; " and more" shows up in the visible view alone.
  ASSERT_FALSE(disk.flush(file));
  ASSERT_FALSE(disk.write(file, " and more"));
  ASSERT_FALSE(disk.close(file));
  EXPECT_FALSE(disk.after_power_cut().contains("/d/b")) << "the folder was not flushed";
  // A file's name is kept by flushing its folder, separately from its bytes.
  ASSERT_FALSE(disk.flush_folder("/d"));
  EXPECT_EQ(disk.after_power_cut().at("/d/b"), "flushed");
  EXPECT_EQ(disk.visible().at("/d/b"), "flushed and more");
}

// Every moment of a replacement, as a power cut would leave it.
std::vector<std::optional<std::string>> moments_of(PowerCutDisk& disk, std::string_view contents) {
  std::vector<std::optional<std::string>> moments;
  // Runs after the disk's steps and notes what the target would hold then; nullopt means that it
  // would not exist.
  disk.after_each = [&] {
    const auto files = disk.after_power_cut();
    const auto it = files.find(TARGET);
    moments.push_back(it == files.end() ? std::nullopt : std::optional(it->second));
  };
  platform::replace_file_atomically(TARGET, contents, disk);
  // The callback refers to the local `moments`, so it must be removed before returning.
  disk.after_each = nullptr;
  return moments;
}

TEST(ReplaceFileAtomically, APowerCutAtAnyStepLeavesTheOldFileOrTheWholeNewOne) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
  };
  const Case cases[] = {{"replacing a file", "{\"old\": true}"}, {"a first write", std::nullopt}};
  const std::string contents = "{\r\n  \"language\": \"ru\"\r\n}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerCutDisk disk;
    if (c.before) disk.put(TARGET, *c.before);
    // For a first write `before` is nullopt, so a missing file is allowed as well; a part of the
    // new text never is.
    for (const auto& moment : moments_of(disk, contents)) {
      EXPECT_TRUE(moment == c.before || moment == contents) << moment.value_or("(none)");
    }
    // Once the call has returned, the new contents must already be durable, with no further flush.
    EXPECT_EQ(disk.after_power_cut().at(TARGET), contents);
    EXPECT_EQ(disk.visible(), (PowerCutDisk::Files{{TARGET, contents}})) << "no staging file left";
  }
}

}  // namespace
}  // namespace sorrelvox
