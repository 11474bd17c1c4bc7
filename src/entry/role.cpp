#include "entry/role.h"

namespace sorrelvox {

Role select_role(const std::vector<std::string>& args) {
  if (args.empty()) return CoreRole{};
  if (args[0] != "--ui") {
    return BadCommandLine{"unknown argument: " + args[0], EXIT_BAD_ARGUMENTS};
  }
  if (args.size() < 2 || args[1].empty()) {
    return BadCommandLine{"--ui needs the pipe name", UI_EXIT_NO_PIPE};
  }
  if (args.size() > 3) {
    return BadCommandLine{"too many arguments after --ui", EXIT_BAD_ARGUMENTS};
  }
  return UiRole{args[1], args.size() == 3 ? args[2] : std::string()};
}

const char* role_name(const Role& role) {
  struct Namer {
    const char* operator()(const CoreRole&) const { return "core"; }
    const char* operator()(const UiRole&) const { return "ui"; }
    const char* operator()(const BadCommandLine&) const { return "none"; }
  };
  return std::visit(Namer{}, role);
}

}  // namespace sorrelvox
