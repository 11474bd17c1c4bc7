/*
 * Checks the exact command lines given to schtasks.exe, how its answers are turned into results,
 * and how a real child process is run. ScriptedTool takes the place of the process: it records
 * each argument list, copies the document during a create and returns a prepared answer. The tests
 * then compare the recorded calls, the log and the files left behind. The RunTool tests at the end
 * start actual programs instead.
 */
#include "core/autostart_task/task_scheduler.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/common/temp_dir.h"
#include "support/log/capture.h"

namespace sorrelvox {
namespace {

// A scheduler tool that answers from a script and keeps what it was asked
// and, for a create, the document it was given.
struct ScriptedTool {
  std::vector<std::vector<std::string>> calls;
  // A verb without an entry is answered with exit code 0 and no output, so a test scripts only the
  // answers that matter to it.
  std::map<std::string, ToolResult> answers;  // by verb ("/Query", ...)
  std::vector<std::uint8_t> document;

  // The function refers back to this object, so the tool must outlive any scheduler built from it.
  TaskRunner runner() {
    return [this](const std::vector<std::string>& args) {
      calls.push_back(args);
      if (args.size() > 1 && args[1] == "/Create") {
        // The file has to be read during the call, because the scheduler deletes it before
        // create_task returns. Argument 5 is its path.
        std::ifstream in(args.at(5), std::ios::binary);
        document.assign(std::istreambuf_iterator<char>(in), {});
      }
      const auto it = answers.find(args.at(1));
      return it == answers.end() ? ToolResult{0, ""} : it->second;
    };
  }
};

TEST(TaskScheduler, ReadParsesTheAnswerOfASuccessfulQuery) {
  ScriptedTool tool;
  tool.answers["/Query"] = {0, task_xml("C:\\s.exe", "me")};
  const TaskScheduler scheduler(tool.runner());
  EXPECT_EQ(scheduler.read_task(), (TaskInfo{true, true, true, "C:\\s.exe"}));
  EXPECT_EQ(tool.calls.at(0), (std::vector<std::string>{"schtasks.exe", "/Query", "/TN",
                                                        "Sorrelvox", "/XML", "ONE"}));
  tool.answers["/Query"] = {1, "ERROR: The system cannot find the file specified."};
  // A failing exit code means there is no task; the error text is not parsed.
  EXPECT_EQ(scheduler.read_task(), TASK_ABSENT);
}

TEST(TaskScheduler, CreateHandsTheToolAUtf16DocumentAndDeletesIt) {
  test::TempDir temp;
  ScriptedTool tool;
  const TaskScheduler scheduler(tool.runner(), temp.path());
  ASSERT_TRUE(scheduler.create_task("C:\\s.exe", "HOME\\me"));
  const auto& call = tool.calls.at(0);
  ASSERT_EQ(call.size(), 7u);
  EXPECT_EQ(call[1], "/Create");
  EXPECT_EQ(call[3], "Sorrelvox");
  EXPECT_EQ(call[6], "/F");
  const std::filesystem::path file = call[5];
  EXPECT_EQ(file.parent_path(), temp.path());
  EXPECT_TRUE(file.filename().string().starts_with("sorrelvox-task-"));
  EXPECT_EQ(file.extension(), ".xml");
  // The path was recorded while the file existed; by now it must be gone.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(tool.document, task_file_bytes(task_xml("C:\\s.exe", "HOME\\me")));
  ASSERT_GE(tool.document.size(), 4u);
  // FF FE is the UTF-16 little-endian byte order mark. The first character follows with its low
  // byte first, so '<' is stored as 3C 00.
  EXPECT_EQ(tool.document[0], 0xFF);
  EXPECT_EQ(tool.document[1], 0xFE);
  EXPECT_EQ(tool.document[2], '<');
  EXPECT_EQ(tool.document[3], 0);
}

TEST(TaskScheduler, FailuresAreLoggedWithAShortExcerpt) {
  log::ScopedCapture capture(log::Level::INFO);
  test::TempDir temp;
  ScriptedTool tool;
  const std::string long_answer = "  ERROR: Access is denied." + std::string(300, '.') + "\r\n";
  tool.answers["/Create"] = {1, long_answer};
  tool.answers["/End"] = {1, "ERROR: no task"};
  const TaskScheduler scheduler(tool.runner(), temp.path());
  EXPECT_FALSE(scheduler.create_task("C:\\s.exe", "me"));
  EXPECT_FALSE(scheduler.end_task());
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, log::Level::WARNING);
  // The excerpt drops the two leading blanks and stops after 200 characters: the 24 of the error
  // sentence and 176 of the 300 dots.
  EXPECT_EQ(records[0].message,
            "could not create the scheduled task: " + long_answer.substr(2, 200));
  // Failing to end a task is logged only as information, while failing to create one is a warning.
  EXPECT_EQ(records[1].level, log::Level::INFO);
  EXPECT_EQ(records[1].message, "could not end the scheduled task: ERROR: no task");
  // The document must be removed after a refused create too.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(TaskScheduler, DeletingAnUnknownTaskOnlyQueries) {
  ScriptedTool tool;
  tool.answers["/Query"] = {1, ""};
  const TaskScheduler scheduler(tool.runner());
  // Deletion asks first whether the task exists. An absent one already is the wanted result, so it
  // returns true without sending /Delete.
  EXPECT_TRUE(scheduler.delete_task());
  ASSERT_EQ(tool.calls.size(), 1u);
  EXPECT_EQ(tool.calls[0][1], "/Query");
}

TEST(TaskScheduler, DeletingAKnownTaskUsesTheGivenRunner) {
  ScriptedTool ordinary;
  ordinary.answers["/Query"] = {0, task_xml("C:\\s.exe", "me")};
  ScriptedTool elevated;
  elevated.answers["/Delete"] = {1, "denied"};
  const TaskScheduler scheduler(ordinary.runner());
  const TaskRunner admin = elevated.runner();
  // The query goes through the scheduler's own runner and only the deletion through the one passed
  // in, so the elevated tool sees a single call. Its exit code 1 makes the result false.
  EXPECT_FALSE(scheduler.delete_task(TASK_NAME, &admin));
  ASSERT_EQ(elevated.calls.size(), 1u);
  EXPECT_EQ(elevated.calls[0],
            (std::vector<std::string>{"schtasks.exe", "/Delete", "/TN", "Sorrelvox", "/F"}));
}

TEST(RunTool, ReportsAProgramThatCannotStart) {
  log::ScopedCapture capture(log::Level::INFO);
  // A program that cannot be started is reported as an ordinary failed result and one log message,
  // not as an exception.
  const ToolResult result = run_tool({"sorrelvox-no-such-program"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"could not run sorrelvox-no-such-program"});
}

TEST(RunTool, CapturesOutputAndExitCode) {
  // The text sent to the error stream must not appear in the output, and the exit code 3 must
  // arrive unchanged.
  const ToolResult result = run_tool({"sh", "-c", "printf 'ok\\n'; echo noise >&2; exit 3"});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.output, "ok\n");
}

}  // namespace
}  // namespace sorrelvox
