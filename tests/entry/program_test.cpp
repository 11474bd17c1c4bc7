/*
 * Runs the built binary as a child process and checks its first output and its exit code: 0 for
 * the two information flags, 2 for an argument it does not know.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/common/child_process.h"
#include "version.h"

namespace sorrelvox {
namespace {

using namespace std::chrono_literals;

const std::string PROGRAM = SORRELVOX_BINARY_DIR "/sorrelvox";

// A missing status or a death by signal gives -1, which matches neither expected code, so such a
// run fails the test.
int exit_code(std::optional<int> status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

TEST(Program, VersionAndHelpPrintAndSucceed) {
  {
    test::ChildProcess child({PROGRAM, "--version"});
    EXPECT_EQ(child.read_line(10s), std::string("sorrelvox ") + VERSION);
    EXPECT_EQ(exit_code(child.stop(10s)), 0);
  }
  {
    test::ChildProcess child({PROGRAM, "--help"});
    EXPECT_TRUE(child.read_line(10s).starts_with("Sorrelvox: push-to-talk dictation."));
    std::string usage;
    while (usage.find("--version") == std::string::npos)
      usage += child.read_line(10s);
    EXPECT_EQ(exit_code(child.stop(10s)), 0);
  }
}

TEST(Program, AnUnknownArgumentIsRefused) {
  test::ChildProcess child({PROGRAM, "--bogus"});
  EXPECT_EQ(exit_code(child.stop(10s)), 2);
}

}  // namespace
}  // namespace sorrelvox
