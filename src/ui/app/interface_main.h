#pragma once

// The interface process: start-up, the main loop, and the end.

#include <string>

#include "ui/app/core_channel.h"

namespace sorrelvox::ui {

inline constexpr int UI_EXIT_OK = 0;
inline constexpr int UI_EXIT_NO_CONNECTION = 2;
inline constexpr int CONNECT_DEADLINE_MS = 5000;

struct InterfaceArgs {
  std::string pipe_name;
  // "" or "-" counts as absent.
  std::string expected_image;
};

// Runs the interface until the core goes away; returns the exit status: 0
// after a normal end, 2 when the core could not be reached. `argc` and
// `argv` are the process's own, for the toolkit.
int run_interface(int argc, char** argv, const InterfaceArgs& args,
                  const ChannelFactory& make_channel);

}  // namespace sorrelvox::ui
