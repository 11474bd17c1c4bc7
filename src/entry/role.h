#pragma once

#include <string>
#include <variant>
#include <vector>

namespace sorrelvox {

// No arguments: the core, which owns every device, file and the network.
struct CoreRole {
  bool operator==(const CoreRole&) const = default;
};

// "--ui <pipe> [<image>]": the interface process.
struct UiRole {
  std::string pipe;
  std::string image;
  bool operator==(const UiRole&) const = default;
};

// "--help" (or "-h") and "--version": print and exit 0.
struct InfoRole {
  enum class Kind { SHOW_HELP, SHOW_VERSION };
  Kind kind;
  bool operator==(const InfoRole&) const = default;
};

// A command line that names no role; `message` says why.
struct BadCommandLine {
  std::string message;
  int exit_code;
  bool operator==(const BadCommandLine&) const = default;
};

using Role = std::variant<CoreRole, UiRole, InfoRole, BadCommandLine>;

// Interface exit code when "--ui" comes without a pipe name.
inline constexpr int UI_EXIT_NO_PIPE = 1;
// Exit code for arguments that are neither role.
inline constexpr int EXIT_BAD_ARGUMENTS = 2;

// `args` excludes the program path.
Role select_role(const std::vector<std::string>& args);

const char* role_name(const Role& role);

// The "--help" text: what the program is and its command lines.
std::string usage_text();

}  // namespace sorrelvox
