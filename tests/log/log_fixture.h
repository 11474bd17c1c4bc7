/*
 * Gives the log tests a common base: a temporary folder with core.log in it, a clock that stands
 * still, and the log text split into lines. A test calls configure() first, logs, then reads
 * through log_text() or log_lines().
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log/log.h"
#include "platform/clock.h"
#include "support/common/child_process.h"
#include "support/common/temp_dir.h"

namespace sorrelvox::log::logtest {

// Handed to configure() as a pointer, so it must live for as long as records are being logged.
class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(std::int64_t wall_ms) : wall_ms_(wall_ms) {}
  std::int64_t monotonic_ms() const override { return 0; }
  std::int64_t wall_ms() const override { return wall_ms_; }

 private:
  std::int64_t wall_ms_;
};

// Lines without their CR LF; a last line without one is kept as it is.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\nb\r\n" gives "a" and "b": after the last CR LF, start equals the size and no empty line
  // is added.
  while (start < text.size()) {
    const auto end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Logging configured into a temporary folder for one test, shut down after.
class LogFileTest : public ::testing::Test {
 protected:
  // Runs before folder_ is destroyed, so logging has ended when the folder goes.
  void TearDown() override { shutdown_logging(); }

  void configure(Level level = Level::INFO, const platform::Clock* clock = nullptr) {
    configure_logging(LogSettings{folder_.path(), level, "core.log", clock});
  }
  std::filesystem::path log_path() const { return folder_.path() / "core.log"; }
  std::string log_text() const { return test::read_text(log_path()); }
  std::vector<std::string> log_lines() const { return split_lines(log_text()); }

  test::TempDir folder_;
};

}  // namespace sorrelvox::log::logtest
