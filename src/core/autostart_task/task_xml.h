#pragma once

// The Task Scheduler document of the logon task, and the reading of the
// scheduler's answer about it. Pure: text in, text or record out.

#include <optional>
#include <string>
#include <string_view>

namespace sorrelvox {

inline constexpr std::string_view TASK_NAME = "Sorrelvox";
inline constexpr std::string_view TASK_NAMESPACE =
    "http://schemas.microsoft.com/windows/2004/02/mit/task";

struct TaskInfo {
  bool exists = false;
  bool enabled = false;
  bool elevated = false;
  std::optional<std::string> command;

  bool starts_at_logon() const { return exists && enabled; }
  bool operator==(const TaskInfo&) const = default;
};

inline const TaskInfo TASK_ABSENT{};

// "&", "<" and ">" as entities, in that order; quotes stay.
std::string xml_escape(std::string_view text);

// The folder part of a Windows or POSIX path ("C:\\a\\b.exe" -> "C:\\a").
std::string folder_of(std::string_view exe);

// The whole task document: UTF-16 declared, CR LF after every line, two
// blanks per level. `working_dir` empty means the executable's folder.
std::string task_xml(std::string_view exe, std::string_view user, std::string_view working_dir = {},
                     bool elevated = true);

// The scheduler's answer to a query of one task. Blank text, or text that
// is not a task document, gives TASK_ABSENT (the latter with a warning).
TaskInfo parse_task_xml(std::string_view text);

}  // namespace sorrelvox
