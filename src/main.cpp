/*
 * Picks the process's role from its command line and runs it; the result becomes the exit code. A
 * bad command line, a request for information and the interface each return from their own branch,
 * so the core runs only when none of them matched.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "core/startup/core_process.h"
#include "entry/role.h"
#include "log/log.h"
#include "ui/app/interface_main.h"
#include "ui/app/pipe_channel.h"
#include "version.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const sorrelvox::Role role = sorrelvox::select_role(args);
  if (const auto* bad = std::get_if<sorrelvox::BadCommandLine>(&role)) {
    std::fprintf(stderr, "[sorrelvox] %s\n", bad->message.c_str());
    // Passed as an argument, so a percent sign in the text is not read as a format. Errors go to
    // stderr, which leaves stdout to output that was asked for.
    std::fprintf(stderr, "%s", sorrelvox::usage_text().c_str());
    return bad->exit_code;
  }
  if (const auto* info = std::get_if<sorrelvox::InfoRole>(&role)) {
    if (info->kind == sorrelvox::InfoRole::Kind::SHOW_VERSION) {
      std::printf("sorrelvox %s\n", sorrelvox::VERSION);
    } else {
      std::printf("%s", sorrelvox::usage_text().c_str());
    }
    return 0;
  }
  if (const auto* ui_role = std::get_if<sorrelvox::UiRole>(&role)) {
    // Returns before the guards below, which are installed here for the core alone.
    return sorrelvox::ui::run_interface(argc, argv, {ui_role->pipe, ui_role->image},
                                        sorrelvox::ui::pipe_channel_factory());
  }
  // The core. A failure that escapes (a configuration or database from a
  // newer build) leaves one crash-guard line and a failure exit code.
  sorrelvox::log::install_crash_guards("core");
  return sorrelvox::run_core_process();
}
