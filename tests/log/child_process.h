/*
 * Runs a program under a deadline and reports how it ended. The argument list is built first, the
 * child is spawned with its standard streams redirected, and the parent then polls until the child
 * ends or time runs out.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace sorrelvox::log::logtest {

// At most one of exit_code and signal is set. Both stay empty, with finished false, when the child
// could not be started or was killed.
struct ChildResult {
  bool finished = false;  // false: killed after the deadline
  std::optional<int> exit_code;
  std::optional<int> signal;
};

// Runs `program` with `args`, its stdout and stderr written to `output`,
// and waits at most `deadline`; a child still running then is killed.
inline ChildResult run_child(const std::filesystem::path& program,
                             const std::vector<std::string>& args,
                             const std::filesystem::path& output,
                             std::chrono::seconds deadline = std::chrono::seconds(60)) {
  std::vector<std::string> storage;
  storage.push_back(program.string());
  storage.insert(storage.end(), args.begin(), args.end());
  // These pointers refer to the strings in storage, so storage must not change once they are
  // taken.
  std::vector<char*> argv;
  for (auto& arg : storage)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added: stdout must already be the output file here, and sharing
  // one open file keeps both streams from overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ChildResult result;
  if (spawned != 0) return result;

  const auto give_up = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  // With WNOHANG a return of 0 means the child is still running.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
      waitpid(pid, &status, 0);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.finished = true;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace sorrelvox::log::logtest
