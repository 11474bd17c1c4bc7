/*
 * Combines the Run value, its approval blob and the logon task into one state, and moves between
 * the three modes. set_enabled goes through set_mode, and each path of set_mode ends in state(),
 * which reads everything back instead of assuming success. Each state() call also runs the
 * scheduler tool once through TaskScheduler, so it blocks for that long.
 */
#include "core/autostart/run_key_autostart.h"

#include "core/autostart/autostart_rules.h"
#include "log/log.h"

namespace sorrelvox {

namespace {

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.autostart");
  return instance;
}

}  // namespace

RunKeyAutostart::RunKeyAutostart(platform::UserRegistry& registry, TaskScheduler scheduler,
                                 std::optional<std::string> exe, std::string principal,
                                 RunKeyNames names)
    : registry_(registry),
      scheduler_(std::move(scheduler)),
      exe_(std::move(exe)),
      principal_(std::move(principal)),
      names_(std::move(names)) {}

AutostartState RunKeyAutostart::state() {
  AutostartState state;
  const auto value = registry_.read_string(names_.run_key, names_.value_name);
  state.registered = value && has_command(*value);
  const TaskInfo task = scheduler_.read_task(names_.task_name);
  if (exe_) {
    // The task decides the mode when both are registered, so its command is compared first. The
    // Run value is used when there is no task, or when the task names no command.
    if (task.exists && task.command) {
      state.matches_current_exe = command_matches(*task.command, *exe_);
    } else if (state.registered) {
      state.matches_current_exe = command_matches(*value, *exe_);
    }
  }
  const auto blob = registry_.read_binary(names_.approved_key, names_.value_name);
  state.disabled_by_windows =
      blob ? is_disabled_by_windows(std::span<const std::uint8_t>(*blob)) : false;
  state.available = exe_.has_value();
  state.task_registered = task.exists;
  state.task_enabled = task.enabled;
  return state;
}

AutostartState RunKeyAutostart::set_enabled(bool enabled) {
  return set_mode(enabled ? AutostartMode::USER : AutostartMode::OFF);
}

AutostartState RunKeyAutostart::set_mode(AutostartMode mode, std::optional<std::string> user,
                                         const TaskRunner* elevated_run) {
  // Without an executable nothing is written or removed, not even for OFF.
  if (!exe_) return state();
  if (mode == AutostartMode::ELEVATED) {
    // The task is created before the Run value goes: if creation fails, the earlier entry and its
    // veto stay as they were. The empty working directory makes task_xml use the folder of the
    // executable.
    if (scheduler_.create_task(*exe_, user ? *user : principal_, names_.task_name, true, {},
                               elevated_run)) {
      remove_value(names_.run_key);
      remove_value(names_.approved_key);
    }
    return state();
  }
  // Deleting the task comes before writing the Run value, so that a successful move does not leave
  // both to start the program.
  scheduler_.delete_task(names_.task_name, elevated_run);
  if (mode == AutostartMode::USER) {
    if (registry_.write_string(names_.run_key, names_.value_name, quote_command(*exe_)) !=
        platform::RegistryResult::OK) {
      logger().warning("could not switch autostart to %s", to_string(mode));
    } else {
      // The user has just asked for it: a veto from Windows Settings goes.
      remove_value(names_.approved_key);
    }
  } else {
    remove_value(names_.run_key);
    remove_value(names_.approved_key);
  }
  return state();
}

void RunKeyAutostart::remove_value(const std::string& key) {
  // Only FAILED is worth a warning; other results pass silently.
  if (registry_.delete_value(key, names_.value_name) == platform::RegistryResult::FAILED) {
    logger().warning("could not remove the autostart value");
  }
}

}  // namespace sorrelvox
