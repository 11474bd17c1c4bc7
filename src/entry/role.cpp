/*
 * Decides from the command line which role this process takes, and supplies the role names and the
 * help text. The first argument picks the branch, and the later checks judge what follows it.
 * Nothing is printed or ended here: a bad command line is also a Role, carrying its message and
 * exit code.
 */
#include "entry/role.h"

namespace sorrelvox {

Role select_role(const std::vector<std::string>& args) {
  if (args.empty()) return CoreRole{};
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "--version") {
    // Both options stand alone, so "--help x" is refused.
    if (args.size() > 1)
      return BadCommandLine{"too many arguments after " + args[0], EXIT_BAD_ARGUMENTS};
    return InfoRole{args[0] == "--version" ? InfoRole::Kind::SHOW_VERSION
                                           : InfoRole::Kind::SHOW_HELP};
  }
  if (args[0] != "--ui") {
    return BadCommandLine{"unknown argument: " + args[0], EXIT_BAD_ARGUMENTS};
  }
  // An empty pipe name counts as missing and gives exit code 1, not 2.
  if (args.size() < 2 || args[1].empty()) {
    return BadCommandLine{"--ui needs the pipe name", UI_EXIT_NO_PIPE};
  }
  // Three entries are the most: "--ui", the pipe and the image.
  if (args.size() > 3) {
    return BadCommandLine{"too many arguments after --ui", EXIT_BAD_ARGUMENTS};
  }
  // A missing image and an empty one look the same to the caller.
  return UiRole{args[1], args.size() == 3 ? args[2] : std::string()};
}

const char* role_name(const Role& role) {
  // std::visit needs an overload for every alternative, so a new role without a name fails to
  // compile.
  struct Namer {
    const char* operator()(const CoreRole&) const { return "core"; }
    const char* operator()(const UiRole&) const { return "ui"; }
    const char* operator()(const InfoRole&) const { return "info"; }
    const char* operator()(const BadCommandLine&) const { return "none"; }
  };
  return std::visit(Namer{}, role);
}

std::string usage_text() {
  return "Sorrelvox: push-to-talk dictation. Hold the bound key, speak, let go; the words\n"
         "appear in the window that had the focus.\n"
         "\n"
         "usage: sorrelvox                        run the program (the core: tray icon,\n"
         "                                        hotkeys, microphone; it starts the\n"
         "                                        interface by itself)\n"
         "       sorrelvox --ui <pipe> [<image>]  run the interface (started by the core)\n"
         "       sorrelvox --help                 show this text\n"
         "       sorrelvox --version              show the version\n"
         "\n"
         "Exit codes of the core: 0 normal end, 3 the input hook could not be installed\n"
         "(no X display), 4 another instance is already running.\n";
}

}  // namespace sorrelvox
