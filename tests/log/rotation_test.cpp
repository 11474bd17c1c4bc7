/*
 * Checks when core.log is moved aside to core.log.1 and how the older files shift up to
 * core.log.5. The tests work with records of an exact byte length, so file sizes can be set
 * against the limit to the byte, and a fill character tells which record a file holds. Logging is
 * mostly shut down before the sizes are read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "log/log.h"
#include "log_fixture.h"

namespace sorrelvox::log {
namespace {

using logtest::LogFileTest;
using test::read_text;
using test::TempDir;

constexpr std::string_view LOGGER = "sorrelvox.test";
// "2026-12-17 09:17:19,123" + " INFO " + logger + " " + message + "\r\n"
constexpr std::size_t LINE_OVERHEAD = 23 + 6 + LOGGER.size() + 1 + 2;

// Logs one INFO record whose line is exactly `bytes` long.
void log_line_of(std::size_t bytes, char fill) {
  // The overhead is 46 bytes, so `bytes` must be at least that; a smaller value would wrap around
  // to a huge length.
  get_logger(LOGGER).info("%s", std::string(bytes - LINE_OVERHEAD, fill));
}

class RotationTest : public LogFileTest {
 protected:
  std::filesystem::path numbered(int index) const {
    return folder_.path() / ("core.log." + std::to_string(index));
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// A record that would leave the file one byte short of the limit stays; one that would reach it
// exactly already rotates.
TEST_F(RotationTest, RotatesExactlyWhenTheRecordWouldTakeTheFileToTheLimit) {
  constexpr std::size_t FIRST = 1'000'000;
  struct Case {
    int beyond_limit;  // where the second record would take the file
    bool rotates;
  };
  for (const Case c : {Case{-1, false}, Case{0, true}, Case{1, true}}) {
    SCOPED_TRACE(c.beyond_limit);
    // A new folder for each case, so files of the case before cannot be mistaken for a rotation.
    TempDir folder;
    configure_logging(folder.path());
    log_line_of(FIRST, 'a');
    // With -1 the unsigned sum wraps and comes back to one less, as intended.
    const std::size_t second = LOG_ROTATION_BYTES - FIRST + c.beyond_limit;
    log_line_of(second, 'b');
    shutdown_logging();

    const std::string live = read_text(folder.path() / "core.log");
    if (c.rotates) {
      const std::string rotated = read_text(folder.path() / "core.log.1");
      EXPECT_EQ(rotated.size(), FIRST);
      // Neither 'a' nor 'b' occurs in the timestamp, level or logger name, so finding one would
      // mean that a record was split or misplaced.
      EXPECT_EQ(rotated.find('b'), std::string::npos);
      EXPECT_EQ(live.size(), second);
      EXPECT_EQ(live.find('a'), std::string::npos);
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder.path() / "core.log.1"));
      EXPECT_EQ(live.size(), LOG_ROTATION_BYTES - 1);
    }
  }
}

TEST_F(RotationTest, AfterSixRotationsSixFilesRemainAndTheOldestContentIsGone) {
  configure();
  // Each record is over half the limit, so every one after the first rotates.
  constexpr std::size_t BIG = 1'200'000;
  for (char generation = '1'; generation <= '7'; ++generation)
    log_line_of(BIG, generation);
  shutdown_logging();

  EXPECT_EQ(files(), (std::set<std::string>{"core.log", "core.log.1", "core.log.2", "core.log.3",
                                            "core.log.4", "core.log.5"}));
  const auto generation_of = [](const std::filesystem::path& file) {
    const std::string text = read_text(file);
    // The overhead counts the two bytes of CR LF at the end, so the message begins at 46 - 2 = 44.
    // A file of another size gives '?'.
    return text.size() == BIG ? text[LINE_OVERHEAD - 2] : '?';
  };
  EXPECT_EQ(generation_of(log_path()), '7');
  // Seven records make six rotations: core.log.1 holds '6', core.log.5 holds '2', and '1' is gone.
  for (int index = 1; index <= LOG_ROTATION_COUNT; ++index) {
    EXPECT_EQ(generation_of(numbered(index)), static_cast<char>('7' - index)) << index;
  }
}

// Rotating an empty file would gain nothing, so the oversized record is written as it is. The next
// one, however small, then rotates.
TEST_F(RotationTest, AnEmptyFileTakesAnOversizedRecordWithoutRotating) {
  configure();
  log_line_of(LOG_ROTATION_BYTES + 100, 'x');
  EXPECT_EQ(files(), std::set<std::string>{"core.log"});
  log_line_of(100, 'y');
  shutdown_logging();
  EXPECT_EQ(read_text(numbered(1)).size(), LOG_ROTATION_BYTES + 100);
  EXPECT_EQ(read_text(log_path()).size(), 100u);
}

TEST_F(RotationTest, ContentLeftByAnEarlierRunCountsTowardsTheLimit) {
  std::ofstream(log_path(), std::ios::binary) << std::string(LOG_ROTATION_BYTES - 60, 'e');
  configure();
  log_line_of(59, 'f');  // still below the limit
  // The file is at the limit minus 1 after the 59 bytes, so these 47 go past it and start a new
  // file.
  log_line_of(LINE_OVERHEAD + 1, 'g');
  shutdown_logging();
  EXPECT_EQ(read_text(numbered(1)).size(), LOG_ROTATION_BYTES - 1);
  EXPECT_EQ(read_text(log_path()).size(), LINE_OVERHEAD + 1);
}

}  // namespace
}  // namespace sorrelvox::log
