/*
 * Checks how a stack trace is reduced to one "file:line in function" text. The first test feeds
 * where() made-up frames, innermost first; the second captures a real trace and requires the
 * version for faults, which writes into a caller's buffer, to agree with the one that returns a
 * string.
 */
#include "log/stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorrelvox::log {
namespace {

const std::string ROOT = SORRELVOX_SOURCE_DIR;

SourceFrame frame(std::string file, int line, std::string function) {
  return SourceFrame{std::move(file), line, std::move(function)};
}

TEST(Where, NamesTheInnermostFrameOfTheProgramsOwnSource) {
  struct Case {
    const char* name;
    std::vector<SourceFrame> frames;
    std::string want;
  };
  // The first frame from the program's own source wins, with the root cut off its path; unnamed
  // and library frames and the crash handlers are passed over. The "-old" case shows that the root
  // must match as a whole folder, not as a string prefix. With no frame left the result is "?".
  const std::vector<Case> cases = {
      {"no frames", {}, "?"},
      {"own frame",
       {frame(ROOT + "/src/core/driver.cpp", 120, "sorrelvox::Driver::run()")},
       "src/core/driver.cpp:120 in sorrelvox::Driver::run()"},
      {"library frames first",
       {frame("", 0, ""),
        frame("/usr/include/c++/12/bits/stl_vector.h", 1153, "std::vector<int>::_M_range_check"),
        frame(ROOT + "/src/core/store/history.cpp", 88, "load"),
        frame(ROOT + "/src/main.cpp", 5, "main")},
       "src/core/store/history.cpp:88 in load"},
      {"crash guards skipped",
       {frame(ROOT + "/src/log/crash_guards.cpp", 10, "on_fault"),
        frame(ROOT + "/src/platform/linux/fatal_faults_linux.cpp", 70, "on_fatal_signal"),
        frame(ROOT + "/src/core/insert/clipboard.cpp", 31, "paste")},
       "src/core/insert/clipboard.cpp:31 in paste"},
      {"other logging code is the program's own",
       {frame(ROOT + "/src/log/configure.cpp", 40, "configure_logging")},
       "src/log/configure.cpp:40 in configure_logging"},
      {"only library frames", {frame("/usr/include/c++/12/bits/invoke.h", 61, "__invoke")}, "?"},
      {"sibling folder with the same prefix",
       {frame(ROOT + "-old/src/a.cpp", 1, "a"), frame(ROOT + "/src/b.cpp", 2, "b")},
       "src/b.cpp:2 in b"},
      {"unknown function", {frame(ROOT + "/src/c.cpp", 3, "")}, "src/c.cpp:3 in ?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(where(c.frames), c.want) << c.name;
}

TEST(Where, FaultPathAgreesWithTheOrdinaryPath) {
#ifdef _WIN32
  GTEST_SKIP() << "frames are named from DWARF through GCC's libbacktrace, which mingw-w64's GCC "
                  "does not ship";
#endif
  // Comes before the fault path is used, which relies on the symbolizer being ready.
  prepare_symbolizer();
  std::uintptr_t pcs[MAX_TRACE_FRAMES];
  // Must stay directly above the capture, whose line the trace is expected to name.
  const int line = __LINE__ + 1;
  const int count = capture_pcs(pcs, MAX_TRACE_FRAMES, 0);
  const std::span<const std::uintptr_t> trace(pcs, static_cast<std::size_t>(count));
  char fault_where[512];
  where_in_fault(trace, fault_where, sizeof fault_where);
  const std::string ordinary = where(symbolize(trace));
  // rfind with position 0 tests for a prefix, so the function name, which may vary, is left open.
  EXPECT_EQ(ordinary.rfind("tests/log/stack_test.cpp:" + std::to_string(line) + " in ", 0), 0u)
      << ordinary;
  EXPECT_EQ(std::string(fault_where), ordinary);

  // Eight bytes hold seven characters and the terminator, so a text too long is cut, not written
  // past the end.
  char tiny[8];
  where_in_fault(trace, tiny, sizeof tiny);
  EXPECT_EQ(std::string(tiny), "tests/l");
}

}  // namespace
}  // namespace sorrelvox::log
