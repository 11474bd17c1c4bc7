/*
 * Checks the log end to end: a test configures logging into a temporary folder, logs through named
 * loggers, then reads the file back and compares whole lines or fragments. Loggers and the logging
 * setup are shared by the process, so a test must configure before it logs and must undo a level
 * it sets on a logger. Exact timestamps come from a fixed clock. The last part compares a thread's
 * own name with the one the operating system holds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
// Without GDI: its ERROR macro would clash with the log levels.
#define NOGDI
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "log/libraries.h"
#include "log/log.h"
#include "log_fixture.h"

namespace sorrelvox::log {
namespace {

using logtest::FixedClock;
using logtest::LogFileTest;
using logtest::split_lines;
using test::read_text;
using ::testing::HasSubstr;
using ::testing::Not;

// 2026-12-17 06:17:19.123 UTC; the tests run in UTC+3 (fixed_time_zone.cpp).
constexpr std::int64_t DECEMBER_17_MS = 1'797'488'239'123;

// The clock's 06:17:19.123 UTC becomes 09:17:19,123 in UTC+3, with a comma before the
// milliseconds.
TEST_F(LogFileTest, LineHasLocalTimeLevelLoggerAndMessageEndingInCrLf) {
  const FixedClock clock(DECEMBER_17_MS);
  configure(Level::INFO, &clock);
  get_logger("sorrelvox.driver").info("startup sweep removed %d orphan audio files", 3);
  EXPECT_EQ(log_text(),
            "2026-12-17 09:17:19,123 INFO sorrelvox.driver startup sweep removed 3 orphan audio "
            "files\r\n");
}

// With the threshold at INFO, a debug record is dropped both through debug() and through log()
// with an explicit level. ElementsAre also fixes the order and allows no extra lines.
TEST_F(LogFileTest, DebugNeverReachesTheFileAndOtherLevelsCarryTheirNames) {
  const FixedClock clock(DECEMBER_17_MS);
  configure(Level::INFO, &clock);
  Logger& logger = get_logger("sorrelvox.store");
  logger.debug("debug %d", 1);
  logger.info("info %d", 2);
  logger.warning("warning %d", 3);
  logger.error("error %d", 4);
  logger.critical("critical %d", 5);
  logger.log(Level::DEBUG, "debug again");
  EXPECT_THAT(log_lines(), ::testing::ElementsAre(
                               "2026-12-17 09:17:19,123 INFO sorrelvox.store info 2",
                               "2026-12-17 09:17:19,123 WARNING sorrelvox.store warning 3",
                               "2026-12-17 09:17:19,123 ERROR sorrelvox.store error 4",
                               "2026-12-17 09:17:19,123 CRITICAL sorrelvox.store critical 5"));
}

TEST_F(LogFileTest, LevelsFollowTheLoggerHierarchyAndLibrariesAreLimitedToWarnings) {
  configure();
  // Only the parent gets a level. "sorrelvox.insert.verify" has none of its own here, so its
  // WARNING is dropped and its ERROR written because it inherits ERROR.
  get_logger("sorrelvox.insert").set_level(Level::ERROR);
  struct Case {
    const char* logger;
    Level level;
    bool written;
  };
  const Case cases[] = {
      {"sorrelvox.insert.verify", Level::WARNING, false},
      {"sorrelvox.insert.verify", Level::ERROR, true},
      {"sorrelvox.insert", Level::INFO, false},
      {"sorrelvox.ipc", Level::INFO, true},
      {"curl", Level::INFO, false},
      {"curl", Level::WARNING, true},
      {"uia", Level::INFO, false},
      {"sqlite", Level::ERROR, true},
  };
  int index = 0;
  for (const auto& c : cases)
    get_logger(c.logger).log(c.level, "case %d", index++);
  const std::string text = log_text();
  index = 0;
  for (const auto& c : cases) {
    // Both loops number the cases in the same order, so the number ties a line to its case; the CR
    // LF makes the match run to the end of the line.
    const std::string marker = std::string(" ") + c.logger + " case " + std::to_string(index++);
    EXPECT_EQ(text.find(marker + "\r\n") != std::string::npos, c.written) << marker;
  }
  // The logger outlives this test, so its level is cleared; otherwise later tests in the same
  // process would lose records below ERROR.
  get_logger("sorrelvox.insert").set_level(std::nullopt);
}

TEST_F(LogFileTest, ConfiguredDebugLevelLetsDebugThrough) {
  configure(Level::DEBUG);
  get_logger("sorrelvox.hotkeys").debug("edge %s", "down");
  EXPECT_THAT(log_text(), HasSubstr(" DEBUG sorrelvox.hotkeys edge down\r\n"));
}

TEST_F(LogFileTest, RecordsCarryingSensitiveValuesAreDroppedWhole) {
  configure();
  Logger& logger = get_logger("sorrelvox.driver");
  const Transcript transcript("the launch code is 0000");
  const AudioBuffer audio({1, 2, 3, 4});

  logger.info("transcribed %s in %d ms", transcript, 250);
  // Here the sensitive value is the message itself, with no format string.
  logger.info(transcript);
  logger.warning("clip %s", audio);
  // The format has one placeholder, so the transcript is a surplus argument that would not be
  // printed; the record is dropped all the same.
  logger.error("unused sensitive %s", "row", transcript);
  logger.exception("failed with %s", transcript);
  // The one harmless record shows that the logger still works, and that the five before it left
  // neither a line nor a placeholder.
  logger.info("transcribed %s in %d ms", 17, 250);

  EXPECT_EQ(split_lines(log_text()).size(), 1u);
  EXPECT_THAT(log_text(), HasSubstr(" INFO sorrelvox.driver transcribed 17 in 250 ms\r\n"));
  EXPECT_THAT(log_text(), Not(HasSubstr("launch code")));
  EXPECT_THAT(log_text(), Not(HasSubstr("redacted")));
}

// Starts unconfigured, because the fixture shuts logging down after each test. Even CRITICAL is
// then disabled, and the single expected line shows that the early record was not kept back and
// written later.
TEST_F(LogFileTest, RecordsBeforeConfigurationGoNowhere) {
  get_logger("sorrelvox.main").error("before %d", 1);
  EXPECT_FALSE(get_logger("sorrelvox.main").is_enabled_for(Level::CRITICAL));
  configure();
  get_logger("sorrelvox.main").error("after %d", 2);
  EXPECT_THAT(log_lines(), ::testing::ElementsAre(HasSubstr("after 2")));
}

// Two records must stay two lines. %r quotes the text and turns its CR LF into the visible
// characters \r\n; %s keeps the valid é, replaces the bytes FF and FE with one U+FFFD apiece and
// escapes the final newline.
TEST_F(LogFileTest, OutsideTextCannotForgeLinesOrBreakUtf8) {
  configure();
  const std::string forged = "x\r\n2026-01-01 00:00:00,000 ERROR sorrelvox.crash forged";
  get_logger("sorrelvox.ipc").warning("unknown ipc message type %r", forged);
  get_logger("sorrelvox.ipc").warning("peer said %s", "caf\xC3\xA9 \xFF\xFE end\n");
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("unknown ipc message type 'x\\r\\n2026-01-01"));
  EXPECT_THAT(lines[1], HasSubstr("peer said caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD end\\n"));
}

// Reports the line of its throw through the reference, since it never returns. The assignment must
// stay directly above the throw, and the signature is part of the text the test below expects.
[[noreturn]] void fail_with_secret(int& line) {
  line = __LINE__ + 1;
  throw std::invalid_argument("Authorization: Bearer gsk_live_SECRET");
}

// The record is followed by an indented line with type, place and function, then by the callers.
// The exception's message must not appear anywhere, as it may carry credentials.
TEST_F(LogFileTest, ExceptionRecordNamesTypeAndThrowSiteButNeverTheMessage) {
#ifdef _WIN32
  GTEST_SKIP() << "frames are named from DWARF through GCC's libbacktrace, which mingw-w64's GCC "
                  "does not ship";
#endif
  configure();
  int throw_line = 0;
  try {
    fail_with_secret(throw_line);
  } catch (const std::exception&) {
    get_logger("sorrelvox.driver").exception("effect failed for %s", "paste");
  }
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::EndsWith(" ERROR sorrelvox.driver effect failed for paste"));
  EXPECT_EQ(lines[1],
            "  std::invalid_argument at tests/log/log_file_test.cpp:" + std::to_string(throw_line) +
                " in sorrelvox::log::(anonymous namespace)::fail_with_secret(int&)");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(lines[2], ::testing::StartsWith("    called from tests/log/log_file_test.cpp:"));
  EXPECT_THAT(log_text(), Not(HasSubstr("SECRET")));
  EXPECT_THAT(log_text(), Not(HasSubstr("Bearer")));
}

// vector::at throws from inside the standard library. Those frames are passed over, so the place
// reported is the line here that called at().
TEST_F(LogFileTest, ExceptionFromTheStandardLibraryIsPlacedAtTheProgramsCall) {
#ifdef _WIN32
  GTEST_SKIP() << "frames are named from DWARF through GCC's libbacktrace, which mingw-w64's GCC "
                  "does not ship";
#endif
  configure();
  const std::vector<int> empty;
  int call_line = 0;
  try {
    // Has to stay directly above the call, because the expected line number is counted from here.
    call_line = __LINE__ + 1;
    static_cast<void>(empty.at(5));
  } catch (...) {
    get_logger("sorrelvox.driver").exception("lookup failed");
  }
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[1],
              ::testing::StartsWith("  std::out_of_range at tests/log/log_file_test.cpp:" +
                                    std::to_string(call_line) + " in "));
}

// The exception is built by make_exception_ptr and raised by rethrow_exception, not by a throw
// expression in the program. The type is still named, the place becomes "?", and no caller lines
// follow.
TEST_F(LogFileTest, ExceptionWithUnknownThrowSiteSaysSo) {
  configure();
  try {
    std::rethrow_exception(std::make_exception_ptr(std::runtime_error("hidden")));
  } catch (...) {
    get_logger("sorrelvox.driver").exception("odd");
  }
  EXPECT_THAT(log_lines(), ::testing::ElementsAre(HasSubstr("ERROR sorrelvox.driver odd"),
                                                  "  std::runtime_error at ?"));
}

// None of the nested folders exists beforehand. The second call switches to core.log without a
// shutdown in between; ui.log keeps its first record and gets no more.
TEST_F(LogFileTest, ConfigureCreatesTheFolderAndReplacesAnEarlierFile) {
  const auto nested = folder_.path() / "a" / "b" / "logs";
  configure_logging(nested, Level::INFO, "ui.log");
  get_logger("sorrelvox.ui.main").info("first");
  configure_logging(nested, Level::INFO, "core.log");
  get_logger("sorrelvox.main").info("second");
  EXPECT_THAT(read_text(nested / "ui.log"),
              ::testing::EndsWith(" INFO sorrelvox.ui.main first\r\n"));
  EXPECT_THAT(read_text(nested / "core.log"),
              ::testing::EndsWith(" INFO sorrelvox.main second\r\n"));
  EXPECT_THAT(read_text(nested / "ui.log"), Not(HasSubstr("second")));
}

TEST_F(LogFileTest, ConfigureRefusesBadPlacesWithClearErrors) {
  // The name must be a plain file name: empty, "..", relative paths with a folder and absolute
  // paths are refused.
  for (const char* bad : {"", "..", "../core.log", "sub/core.log", "/tmp/core.log"}) {
    EXPECT_THROW(configure_logging(folder_.path(), Level::INFO, bad), std::invalid_argument) << bad;
  }
  // A regular file stands where a folder is needed, so creating "logs" below it fails. The
  // temporary stream closes at the end of its statement, so the file exists by then.
  const auto blocker = folder_.path() / "file";
  std::ofstream(blocker) << "x";
  EXPECT_THROW(configure_logging(blocker / "logs"), std::filesystem::filesystem_error);
}

TEST_F(LogFileTest, WireDebugOutputIsSwitchedOffWithAWarning) {
  set_wire_debug(true);
  configure();
  EXPECT_FALSE(wire_debug());
  EXPECT_THAT(log_text(), HasSubstr(" WARNING sorrelvox.main network wire debug output was on"));
  // The second configure continues the same core.log, so one line in total means that the first
  // warning was kept and none was added.
  shutdown_logging();
  configure();
  EXPECT_EQ(split_lines(log_text()).size(), 1u);  // no second warning when it was off
}

// The name the operating system holds for the calling thread, as UTF-8.
std::string os_thread_name() {
#ifdef _WIN32
  using Get = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time, so the test also starts on systems whose kernel32 lacks the function;
  // the name is then reported as empty.
  const auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR wide = nullptr;
  if (get == nullptr || FAILED(get(GetCurrentThread(), &wide)) || wide == nullptr) return "";
  char utf8[256] = {};
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
  // The system allocates the description and leaves it to the caller to free.
  LocalFree(wide);
  return utf8;
#else
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
#endif
}

TEST_F(LogFileTest, ThreadNameIsKeptWholeAndGivenToTheSystemShortened) {
#ifdef _WIN32
  // A Windows thread description has no length limit: it is kept whole.
  const std::string SHORT_IPC = "sorrelvox-ipc-writer";
  const std::string SHORT_CORE = "sorrelvox-\xD1\x8F\xD0\xB4\xD1\x80\xD0\xBE";
#else
  // Linux holds 15 bytes and a terminator. "sorrelvox-" takes 10, which leaves room for five ASCII
  // letters but only two Cyrillic ones of two bytes: a third would need byte 16.
  const std::string SHORT_IPC = "sorrelvox-ipc-w";
  const std::string SHORT_CORE =
      "sorrelvox-\xD1\x8F\xD0\xB4";  // 10 + 8 bytes: cut between characters
#endif
  configure();
  std::string seen;
  std::string os_name;
  // Names belong to a thread, so each check runs in a new one and leaves the test's own thread
  // unnamed. The join makes the results ready to read.
  std::thread([&] {
    set_thread_name("sorrelvox-ipc-writer");
    seen = std::string(thread_name());
    os_name = os_thread_name();
  }).join();
  EXPECT_EQ(seen, "sorrelvox-ipc-writer");
  EXPECT_EQ(os_name, SHORT_IPC);
  // Starts non-empty, so the empty result must come from the thread.
  std::string unnamed = "x";
  std::thread([&] { unnamed = std::string(thread_name()); }).join();
  EXPECT_EQ(unnamed, "");
  std::thread([&] {
    set_thread_name("sv-ядро");
    os_name = os_thread_name();
  }).join();
  EXPECT_EQ(os_name, "sv-\xD1\x8F\xD0\xB4\xD1\x80\xD0\xBE");  // 11 bytes fit whole
  std::thread([&] {
    set_thread_name("sorrelvox-ядро");
    os_name = os_thread_name();
  }).join();
  EXPECT_EQ(os_name, SHORT_CORE);
}

}  // namespace
}  // namespace sorrelvox::log
