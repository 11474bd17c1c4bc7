/*
 * Starts a helper program that fails in a chosen way and checks what the crash guards leave
 * behind. The failures end the process, so each one runs in a child with its own temporary folder.
 * The tests then compare the exit status, the log and the captured output. The expected source
 * line is looked up from markers in the helper's source, so editing that file does not break the
 * patterns.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "child_process.h"
#include "log_fixture.h"

namespace sorrelvox::log {
namespace {

using logtest::split_lines;
using test::read_text;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

const std::filesystem::path HELPER =
    std::filesystem::path(SORRELVOX_BINARY_DIR) / "tests" / "log" / "log_crash_helper";
const std::filesystem::path HELPER_SOURCE =
    std::filesystem::path(SORRELVOX_SOURCE_DIR) / "tests" / "log" / "crash_helper.cpp";
// Must equal the text the helper puts in its exceptions; otherwise the checks for its absence
// would prove nothing.
constexpr const char* SECRET = "SECRET-gsk_live_0123456789";

// The line of crash_helper.cpp marked "site:<mode>".
int site_line(const std::string& mode) {
  const std::string text = read_text(HELPER_SOURCE);
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    // Without a final newline find gives npos, and min clamps it to the end of the text so the
    // last line is still checked.
    const auto end = std::min(text.find('\n', start), text.size());
    ++number;
    // The marker must end the line, and its "// site:" prefix keeps "thread-throw" from matching
    // "unnamed-thread-throw".
    if (std::string_view(text).substr(start, end - start).ends_with("// site:" + mode)) {
      return number;
    }
    start = end + 1;
  }
  // An unknown mode puts ":-1" in the pattern, so the match fails instead of passing by accident.
  return -1;
}

struct Outcome {
  logtest::ChildResult child;
  std::string log;
  std::string output;
};

// The log is read from core.log whatever the role is, "ui" included. The captured output sits
// beside the log folder, not in it.
Outcome run_helper(const TempDir& folder, const std::string& mode,
                   const std::string& role = "core") {
  const auto output = folder.path() / "output.txt";
  Outcome outcome;
  outcome.child =
      logtest::run_child(HELPER, {(folder.path() / "logs").string(), mode, role}, output);
  outcome.log = read_text(folder.path() / "logs" / "core.log");
  outcome.output = read_text(output);
  return outcome;
}

// Fixes the file and line of the failure but accepts any non-empty text after "in", where the
// wording may vary.
std::string crash_line_pattern(const std::string& body, const std::string& mode) {
  return R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} ERROR sorrelvox\.crash unhandled )" + body +
         R"( at tests/log/crash_helper\.cpp:)" + std::to_string(site_line(mode)) + R"( in .+)";
}

// Each case sets either exit_code or signal. The empty one is compared too, so a "segv" child must
// die of SIGSEGV itself and not exit with a code after its report.
struct CrashCase {
  std::string mode;
  std::string role;
  std::string body;  // the report between "unhandled " and " at", as a pattern
  std::optional<int> exit_code;
  std::optional<int> signal;
};

TEST(CrashGuards, EachUnhandledFailureLeavesOneLineWithTypeRoleThreadAndPlaceOnly) {
  const std::vector<CrashCase> cases = {
      {"thread-throw", "core", R"(std::runtime_error in core thread sorrelvox-test-worker)", 1, {}},
      {"unnamed-thread-throw", "core", R"(std::logic_error in core thread \?)", 1, {}},
      {"early-thread-throw", "core", R"(std::runtime_error in core thread sorrelvox-early)", 1, {}},
      {"main-throw", "ui", R"(std::out_of_range in ui)", 1, {}},
      {"twice", "core", R"(std::domain_error in core)", 1, {}},
      {"segv", "core", R"(SIGSEGV in core thread sorrelvox-test-worker)", {}, SIGSEGV},
      {"abort", "ui", R"(SIGABRT in ui)", {}, SIGABRT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir folder;
    const Outcome outcome = run_helper(folder, c.mode, c.role);
    ASSERT_TRUE(outcome.child.finished) << "the helper hung";
    EXPECT_EQ(outcome.child.exit_code, c.exit_code) << outcome.output;
    EXPECT_EQ(outcome.child.signal, c.signal) << outcome.output;
    const auto lines = split_lines(outcome.log);
    // Exactly one line also covers "twice", where the helper installs the guards a second time:
    // the report must not be doubled.
    ASSERT_EQ(lines.size(), 1u) << outcome.log;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(crash_line_pattern(c.body, c.mode))))
        << lines[0];
    EXPECT_TRUE(outcome.log.ends_with("\r\n"));
    EXPECT_THAT(outcome.log, Not(HasSubstr(SECRET)));
    EXPECT_THAT(outcome.output, Not(HasSubstr(SECRET)));
  }
}

// The helper's thread catches its exception and logs it by hand. The report must have the usual
// form, and the later "still running" record and exit code 0 show that the process went on.
TEST(CrashGuards, ThreadThatReportsItsOwnFailureLeavesTheProcessRunning) {
  TempDir folder;
  const Outcome outcome = run_helper(folder, "caught");
  ASSERT_TRUE(outcome.child.finished);
  EXPECT_EQ(outcome.child.exit_code, 0);
  const auto lines = split_lines(outcome.log);
  ASSERT_EQ(lines.size(), 2u) << outcome.log;
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(crash_line_pattern(
                    R"(std::out_of_range in core thread sorrelvox-test-worker)", "caught"))))
      << lines[0];
  EXPECT_THAT(lines[1], ::testing::EndsWith(" INFO sorrelvox.main still running"));
  EXPECT_THAT(outcome.log, Not(HasSubstr(SECRET)));
}

TEST(CrashGuards, NoCoreDumpIsWrittenOnceInstalled) {
  TempDir folder;
  const Outcome outcome = run_helper(folder, "core-limit");
  ASSERT_TRUE(outcome.child.finished);
  EXPECT_EQ(outcome.child.exit_code, 0);
  // The helper prints its soft RLIMIT_CORE after the guards are installed; 0 means the system
  // writes no core file.
  EXPECT_EQ(outcome.output, "0\n");
}

}  // namespace
}  // namespace sorrelvox::log
