#pragma once

// The Windows switch: the "Sorrelvox" value under the user's Run key, the
// StartupApproved veto the user sets in Windows Settings, and the elevated
// logon task. Only one mechanism is ever left in force: every move removes
// the other first. Portable over the registry seam and the scheduler
// runner, so it is tested everywhere.

#include <filesystem>
#include <optional>
#include <string>

#include "core/autostart/autostart_switch.h"
#include "core/autostart_task/task_scheduler.h"
#include "platform/user_registry.h"

namespace sorrelvox {

inline constexpr std::string_view RUN_KEY = R"(Software\Microsoft\Windows\CurrentVersion\Run)";
inline constexpr std::string_view APPROVED_KEY =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";
inline constexpr std::string_view VALUE_NAME = "Sorrelvox";

struct RunKeyNames {
  std::string run_key{RUN_KEY};
  std::string approved_key{APPROVED_KEY};
  std::string value_name{VALUE_NAME};
  std::string task_name{TASK_NAME};
};

class RunKeyAutostart final : public AutostartSwitch {
 public:
  // `exe`: the executable to register, nullopt for a development run
  // (then nothing is written). `principal`: the task's account.
  RunKeyAutostart(platform::UserRegistry& registry, TaskScheduler scheduler,
                  std::optional<std::string> exe, std::string principal, RunKeyNames names = {});

  AutostartState state() override;
  AutostartState set_enabled(bool enabled) override;
  // Any of the three modes; `elevated_run` runs the scheduler tool with
  // administrator rights (the ordinary runner without it).
  AutostartState set_mode(AutostartMode mode, std::optional<std::string> user = std::nullopt,
                          const TaskRunner* elevated_run = nullptr);

 private:
  void remove_value(const std::string& key);

  platform::UserRegistry& registry_;
  TaskScheduler scheduler_;
  std::optional<std::string> exe_;
  std::string principal_;
  RunKeyNames names_;
};

}  // namespace sorrelvox
