/*
 * Passes argument lists, without the program name, to select_role and compares the whole returned
 * role, so each case fixes the role's kind together with the values, message or exit code it
 * carries.
 */
#include "entry/role.h"

#include <gtest/gtest.h>

namespace sorrelvox {
namespace {

struct RoleCase {
  std::vector<std::string> args;
  Role expected;
};

TEST(SelectRole, CommandLines) {
  // `--ui` takes one or two values: an absent second one becomes an empty string, an empty first
  // one counts as absent, and a third is refused.
  const std::vector<RoleCase> cases = {
      {{}, CoreRole{}},
      {{"--ui", "pipe-a", "C:/img.exe"}, UiRole{"pipe-a", "C:/img.exe"}},
      {{"--ui", "pipe-a"}, UiRole{"pipe-a", ""}},
      {{"--ui"}, BadCommandLine{"--ui needs the pipe name", UI_EXIT_NO_PIPE}},
      {{"--ui", ""}, BadCommandLine{"--ui needs the pipe name", UI_EXIT_NO_PIPE}},
      {{"--help"}, InfoRole{InfoRole::Kind::SHOW_HELP}},
      {{"-h"}, InfoRole{InfoRole::Kind::SHOW_HELP}},
      {{"--version"}, InfoRole{InfoRole::Kind::SHOW_VERSION}},
      {{"--version", "x"},
       BadCommandLine{"too many arguments after --version", EXIT_BAD_ARGUMENTS}},
      {{"--bogus"}, BadCommandLine{"unknown argument: --bogus", EXIT_BAD_ARGUMENTS}},
      {{"--ui", "p", "i", "x"},
       BadCommandLine{"too many arguments after --ui", EXIT_BAD_ARGUMENTS}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(select_role(c.args), c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST(SelectRole, Names) {
  EXPECT_STREQ(role_name(CoreRole{}), "core");
  EXPECT_STREQ(role_name(UiRole{"p", ""}), "ui");
}

}  // namespace
}  // namespace sorrelvox
