/*
 * Keeps autostart as one file: its presence with a command means registered, and its absence means
 * off. state() parses the file afresh on each call, and set_enabled changes it and then returns
 * state(), so a failed write or removal shows up in the answer.
 */
#include "core/autostart/desktop_entry_autostart.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/autostart/autostart_rules.h"
#include "core/autostart/desktop_entry.h"
#include "log/log.h"
#include "platform/atomic_file.h"

namespace sorrelvox {

namespace {

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.autostart");
  return instance;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

DesktopEntryAutostart::DesktopEntryAutostart(std::filesystem::path autostart_folder,
                                             std::optional<std::filesystem::path> exe)
    : entry_(std::move(autostart_folder) / AUTOSTART_FILE_NAME), exe_(std::move(exe)) {}

AutostartState DesktopEntryAutostart::state() {
  AutostartState state;
  state.available = exe_.has_value();
  const auto text = read_text(entry_);
  // An entry that cannot be opened reads as not registered, with only availability filled in.
  if (!text) return state;
  const DesktopEntryFacts facts = read_autostart_entry(*text);
  // A quoted Exec of blanks yields a command, but not one that counts, so has_command checks it
  // again.
  state.registered = facts.command && has_command(*facts.command);
  state.disabled_by_windows = facts.vetoed;
  state.matches_current_exe =
      state.registered && exe_ && command_matches(*facts.command, exe_->string());
  return state;
}

AutostartState DesktopEntryAutostart::set_enabled(bool enabled) {
  if (!exe_) return state();
  if (enabled) {
    try {
      // The whole file is replaced, which also drops a veto and any other keys a desktop had
      // added.
      platform::replace_file_atomically(entry_, autostart_entry(exe_->string()));
    } catch (const std::exception&) {
      logger().warning("could not switch autostart to %s", to_string(AutostartMode::USER));
    }
  } else {
    std::error_code error;
    // Removing a file that does not exist sets no error, so switching off twice stays quiet.
    std::filesystem::remove(entry_, error);
    if (error) logger().warning("could not remove the autostart value");
  }
  return state();
}

}  // namespace sorrelvox
