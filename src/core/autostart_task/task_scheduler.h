#pragma once

// The logon task in the Task Scheduler, through the scheduler tool
// schtasks.exe and a complete task document (never the tool's flag form,
// whose defaults stop a tray program on battery power and after 72 hours).
//
// Thread rule: any thread; each call blocks while the tool runs.
// Failure form: an exit code other than 0 is logged with at most 200
// characters of the tool's output and answered as false or TASK_ABSENT;
// nothing throws.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/autostart_task/task_xml.h"

namespace sorrelvox {

struct ToolResult {
  int exit_code = 1;
  std::string output;  // decoded standard output
};

// Runs one command line (program first).
using TaskRunner = std::function<ToolResult(const std::vector<std::string>& args)>;

// Runs the command through the platform's process runner, without a
// console window, and decodes its output.
ToolResult run_tool(const std::vector<std::string>& args);

class TaskScheduler {
 public:
  // `temp_folder` holds the document while the tool reads it; empty means
  // the system's temporary folder.
  explicit TaskScheduler(TaskRunner runner = run_tool, std::filesystem::path temp_folder = {});

  TaskInfo read_task(std::string_view name = TASK_NAME) const;
  bool end_task(std::string_view name = TASK_NAME) const;
  // Replaces any task of that name. `runner` (optional) runs the tool with
  // administrator rights, which an elevated task needs.
  bool create_task(std::string_view exe, std::string_view user, std::string_view name = TASK_NAME,
                   bool elevated = true, std::string_view working_dir = {},
                   const TaskRunner* runner = nullptr) const;
  // True when the task did not exist or was deleted.
  bool delete_task(std::string_view name = TASK_NAME, const TaskRunner* runner = nullptr) const;

 private:
  TaskRunner runner_;
  std::filesystem::path temp_folder_;
};

// The document as the tool reads it: the byte-order mark FF FE, then
// UTF-16LE. Empty when `xml` is not UTF-8.
std::vector<std::uint8_t> task_file_bytes(std::string_view xml);

}  // namespace sorrelvox
