#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorrelvox::x11test {

// A child process of the test, killed when the test process dies (even by a
// crash) and at the latest when this object goes away. Every wait on it has
// a deadline, so a stuck child can never hang a test.
class Child {
 public:
  struct Options {
    std::vector<std::string> argv;
    // Added to (or replacing in) the inherited environment.
    std::vector<std::pair<std::string, std::string>> env;
    bool pipe_stdin = false;
    bool pipe_stdout = false;
    // Where stderr goes; empty: inherited.
    std::string stderr_path;
    // A descriptor of ours the child keeps, by number (for -displayfd).
    std::optional<int> keep_fd;
    // Runs the program under a small supervisor that takes every process it
    // ever starts (daemons started on demand included) down with it, even
    // when the test process itself is killed. pid() is then the
    // supervisor's.
    bool contain_descendants = false;
  };

  // Throws std::runtime_error when the program cannot be started.
  explicit Child(Options options);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Writes to the child's stdin (pipe_stdin).
  void write_stdin(const std::string& text);
  // Ends the child's stdin (it sees end of file).
  void close_stdin();
  // One line of its stdout without the newline; nullopt at the deadline or
  // at the end of its output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL after `grace`; reaps it. Idempotent.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
  // Whether it has exited (reaps it when so).
  bool exited();
  // Waits for it to exit; its exit code (or 128 + signal), nullopt at the
  // deadline.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Everything it writes to stdout until it closes it or the deadline.
  std::string read_all(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string buffer_;
  bool reaped_ = false;
  int status_ = 0;
};

// Reads one line from `fd` within the deadline, buffering the rest.
std::optional<std::string> read_line_from(int fd, std::string& buffer,
                                          std::chrono::milliseconds timeout);

// Runs a program to its end with a deadline; its stdout, or nullopt when it
// failed, timed out (then it is killed) or exited non-zero.
std::optional<std::string> run_and_capture(
    const std::vector<std::string>& argv, const std::string& stdin_text = {},
    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

}  // namespace sorrelvox::x11test
