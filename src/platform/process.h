#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sorrelvox::platform {

// A child process this program started. The object only observes and ends
// it: destroying it leaves a running child running.
//
// Thread rule: one thread at a time per object (its owner serialises).
// Failure form: spawn and kill raise std::system_error with the system's
// error number; running and wait_exit never raise.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // The system's process id.
  virtual std::int64_t pid() const noexcept = 0;
  // Whether it has not exited yet.
  virtual bool running() noexcept = 0;
  // Waits up to `timeout_ms` for the exit; true once it has exited.
  virtual bool wait_exit(std::int64_t timeout_ms) noexcept = 0;
  // Ends it at once (SIGKILL, TerminateProcess) and reaps it.
  virtual void kill() = 0;
};

// Starts `argv[0]` (a full path) with the arguments that follow, inheriting
// the environment and the standard handles; nothing is run through a shell,
// so no argument is ever interpreted.
std::unique_ptr<ChildProcess> spawn_process(const std::vector<std::string>& argv);

// The full path of the running executable. Raises std::system_error.
std::filesystem::path current_executable();

}  // namespace sorrelvox::platform
