#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorrelvox::test {

// A child program with its stdin and stdout on pipes (stderr is the test's
// own, so its complaints show in the test output). The destructor ends it
// for sure: stdin closed, a grace period, then SIGKILL.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write_line(const std::string& line);
  // The next line without its newline; throws std::runtime_error when none
  // arrives in time or the child closed its stdout.
  std::string read_line(std::chrono::milliseconds timeout);
  // Closes stdin, waits up to `grace` for the exit, then kills. The exit
  // status, or nullopt when it had to be killed.
  std::optional<int> stop(std::chrono::milliseconds grace);

 private:
#ifdef _WIN32
  // Under Wine the child is a host program; one loopback connection carries
  // its stdin and stdout (see child_process_wine.cpp).
  std::uintptr_t connection_ = ~std::uintptr_t{0};
  long long unix_pid_ = -1;
#else
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
#endif
  std::string buffer_;
};

// The whole file, "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Runs a program to completion with no input and its output in `log_file`;
// throws std::runtime_error when it cannot start, fails or outlasts `timeout`.
void run_program(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                 std::chrono::milliseconds timeout);

}  // namespace sorrelvox::test
