#pragma once

// Runs a program to its end with its standard output captured (the
// scheduler tool on Windows, started without a console window).
//
// Thread rule: any thread; the call blocks until the program ends.
// Failure form: a program that cannot be started gives `started` false,
// exit code 1 and no output; nothing throws.

#include <cstdint>
#include <string>
#include <vector>

namespace sorrelvox::platform {

struct CapturedRun {
  bool started = false;
  int exit_code = 1;
  std::vector<std::uint8_t> output;  // standard output; standard error is dropped
};

// `args[0]` is the program, looked up on the search path.
CapturedRun run_captured(const std::vector<std::string>& args);

}  // namespace sorrelvox::platform
