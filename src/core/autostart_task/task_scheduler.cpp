/*
 * Drives schtasks.exe to query, create, end and delete a task, going through a replaceable
 * TaskRunner. Creation builds the document with task_xml, encodes it, writes it to a temporary
 * file and passes that path to the tool; queries go the other way, from the tool's output into
 * parse_task_xml. The object holds only the runner and the folder, so the system is asked again
 * each time.
 */
#include "core/autostart_task/task_scheduler.h"

#include <fstream>
#include <system_error>

#include "core/autostart_task/tool_output.h"
#include "log/log.h"
#include "platform/command_runner.h"
#include "platform/utf16le.h"
#include "platform/uuid.h"

namespace sorrelvox {

namespace {

constexpr std::size_t OUTPUT_EXCERPT_CHARS = 200;

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.autostart.task");
  return instance;
}

std::string excerpt(std::string_view output) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = output.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  output = output.substr(first, output.find_last_not_of(blanks) - first + 1);
  // Characters, not bytes: walk UTF-8 sequences.
  std::size_t at = 0;
  // Each round takes one lead byte and then its continuation bytes, which have the top bits 10. A
  // cut therefore never splits a valid character: 200 two-byte letters give 400 bytes.
  for (std::size_t count = 0; at < output.size() && count < OUTPUT_EXCERPT_CHARS; ++count) {
    ++at;
    while (at < output.size() && (static_cast<unsigned char>(output[at]) & 0xC0) == 0x80)
      ++at;
  }
  return std::string(output.substr(0, at));
}

// Deletes the document whatever happens to the call.
class TaskFile {
 public:
  explicit TaskFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TaskFile() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // A copy would delete the file when it went out of scope, while the original still needed it.
  TaskFile(const TaskFile&) = delete;
  TaskFile& operator=(const TaskFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

ToolResult run_tool(const std::vector<std::string>& args) {
  const platform::CapturedRun run = platform::run_captured(args);
  if (!run.started) {
    logger().error("could not run %s", args.empty() ? std::string() : args.front());
    // A tool that did not start looks like one that failed with exit code 1, so callers need just
    // one check.
    return {1, {}};
  }
  return {run.exit_code, decode_tool_output(run.output)};
}

std::vector<std::uint8_t> task_file_bytes(std::string_view xml) {
  const auto body = platform::utf16le_from_utf8(xml);
  // A successful result holds at least the two mark bytes, so an empty one can only mean failure.
  if (!body) return {};
  std::vector<std::uint8_t> bytes{0xFF, 0xFE};
  bytes.insert(bytes.end(), body->begin(), body->end());
  return bytes;
}

TaskScheduler::TaskScheduler(TaskRunner runner, std::filesystem::path temp_folder)
    : runner_(std::move(runner)), temp_folder_(std::move(temp_folder)) {}

TaskInfo TaskScheduler::read_task(std::string_view name) const {
  const ToolResult result =
      runner_({"schtasks.exe", "/Query", "/TN", std::string(name), "/XML", "ONE"});
  // Any nonzero exit code counts as absent, whatever the tool's reason was.
  if (result.exit_code != 0) return TASK_ABSENT;
  return parse_task_xml(result.output);
}

bool TaskScheduler::end_task(std::string_view name) const {
  const ToolResult result = runner_({"schtasks.exe", "/End", "/TN", std::string(name)});
  if (result.exit_code == 0) return true;
  logger().info("could not end the scheduled task: %s", excerpt(result.output));
  return false;
}

bool TaskScheduler::create_task(std::string_view exe, std::string_view user, std::string_view name,
                                bool elevated, std::string_view working_dir,
                                const TaskRunner* runner) const {
  std::error_code error;
  std::filesystem::path folder = temp_folder_;
  if (folder.empty()) folder = std::filesystem::temp_directory_path(error);
  const std::vector<std::uint8_t> bytes =
      task_file_bytes(task_xml(exe, user, working_dir, elevated));
  // Covers both a missing temporary folder and text that could not be encoded, before any file is
  // created.
  if (error || bytes.empty()) {
    logger().error("could not write the task document");
    return false;
  }
  // The fresh UUID keeps simultaneous calls from sharing a file. The object lives to the end of
  // the function, so the document outlasts the tool's run and is deleted on each return after
  // this.
  TaskFile file(folder / ("sorrelvox-task-" + platform::new_uuid_text() + ".xml"));
  {
    // The inner block closes the stream before the tool opens the file, and before TaskFile
    // removes it on the early return. An open file could block either on Windows.
    std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open or write, since the stream keeps its error state until here.
    if (!out.flush()) {
      logger().error("could not write the task document");
      return false;
    }
  }
  const TaskRunner& run = runner != nullptr ? *runner : runner_;
  // /F lets the tool replace a task of the same name without asking for confirmation.
  const ToolResult result = run(
      {"schtasks.exe", "/Create", "/TN", std::string(name), "/XML", file.path().string(), "/F"});
  if (result.exit_code == 0) return true;
  logger().warning("could not create the scheduled task: %s", excerpt(result.output));
  return false;
}

bool TaskScheduler::delete_task(std::string_view name, const TaskRunner* runner) const {
  // The query uses the ordinary runner, so the one passed in is called only when a task was found.
  if (!read_task(name).exists) return true;
  const TaskRunner& run = runner != nullptr ? *runner : runner_;
  const ToolResult result = run({"schtasks.exe", "/Delete", "/TN", std::string(name), "/F"});
  if (result.exit_code == 0) return true;
  logger().warning("could not delete the scheduled task: %s", excerpt(result.output));
  return false;
}

}  // namespace sorrelvox
