/*
 * Stresses the logger with several threads writing at once and then reads the files back. Each
 * record carries its thread, a running number and a block of one letter, so a torn, lost or
 * reordered line can be told from the text alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log_fixture.h"

namespace sorrelvox::log {
namespace {

using logtest::LogFileTest;
using logtest::split_lines;

// The pattern below reads the thread as one digit, so this must not exceed 10.
constexpr int THREADS = 8;
constexpr int RECORDS_PER_THREAD = 400;
// Long enough that the records overflow one file and rotation runs too.
constexpr std::size_t PADDING = 700;

TEST_F(LogFileTest, ManyThreadsProduceWholeLinesInOrderAcrossRotation) {
  configure();
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      set_thread_name("sorrelvox-stt-" + std::to_string(t));
      Logger& logger = get_logger("sorrelvox.worker." + std::to_string(t));
      const std::string padding(PADDING, static_cast<char>('a' + t));
      for (int n = 0; n < RECORDS_PER_THREAD; ++n)
        logger.info("thread %d record %d %s", t, n, padding);
    });
  }
  for (auto& thread : threads)
    thread.join();
  shutdown_logging();

  ASSERT_TRUE(std::filesystem::exists(folder_.path() / "core.log.1"));
  // The rotated file holds the older records and must come first, or the numbering check would
  // fail.
  const std::string text = test::read_text(folder_.path() / "core.log.1") + log_text();
  const std::regex head(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO sorrelvox\.worker\.(\d) thread (\d) record (\d+) )");
  std::map<int, int> next_record;
  int lines = 0;
  for (const auto& line : split_lines(text)) {
    ++lines;
    std::smatch match;
    // Cuts the padding off so the pattern covers only the head. A line no longer than PADDING
    // leaves an empty head and is reported as torn.
    const std::string start = line.substr(0, line.size() > PADDING ? line.size() - PADDING : 0);
    ASSERT_TRUE(std::regex_match(start, match, head)) << "torn line #" << lines;
    const int t = std::stoi(match[1]);
    ASSERT_EQ(std::stoi(match[2]), t);
    ASSERT_EQ(line.substr(start.size()), std::string(PADDING, static_cast<char>('a' + t)));
    // A thread not seen before starts at 0, the map's default value.
    ASSERT_EQ(std::stoi(match[3]), next_record[t]) << "thread " << t;
    ++next_record[t];
  }
  // 8 * 400 = 3200 lines must be present in the two files together.
  EXPECT_EQ(lines, THREADS * RECORDS_PER_THREAD);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

}  // namespace
}  // namespace sorrelvox::log
