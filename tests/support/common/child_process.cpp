/*
 * Starts programs with posix_spawnp and makes sure they are reaped, either as a line-by-line
 * conversation over two pipes or as one run to completion with a log. Both ways share `spawn` for
 * the start and `wait_until` for a bounded wait, and both fall back to SIGKILL when that wait
 * gives no status. In a conversation, bytes read past a newline stay in `buffer_` for the next
 * call.
 */
#include "support/common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace sorrelvox::test {
namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a second call harmless.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The pointers borrow from `argv`, which must outlive them; the null at the end marks where the
// list stops.
std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& arg : argv)
    out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// Polls for the exit of `pid` until the deadline; the status when it ended.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  // The exit is checked before the deadline, so even an expired deadline gets one look. A waitpid
  // error gives nullopt just as a timeout does.
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions) {
  std::vector<char*> args = argv_pointers(argv);
  pid_t pid = -1;
  // The error comes back as the return value, not in errno. `actions` is destroyed before that
  // value is checked, so callers must not use it again.
  const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), "spawn " + argv[0]);
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // A child that died must not take the test with it through SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; the dup2 copies on 0 and 1 stay open.
  // A child that inherited the write end of its own stdin would never see it close.
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  try {
    pid_ = spawn(argv, actions);
  } catch (...) {
    for (int fd : {in[0], in[1], out[0], out[1]})
      ::close(fd);
    throw;
  }
  ::close(in[0]);
  ::close(out[1]);
  // The child's ends are closed here by now, so a read can report end of file once no process
  // holds the write end.
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
}

ChildProcess::~ChildProcess() {
  stop(std::chrono::milliseconds(2000));
}

void ChildProcess::write_line(const std::string& line) {
  const std::string data = line + "\n";
  std::size_t written = 0;
  while (written < data.size()) {
    // A write may take only part of the data, so the loop goes on from `written`. With SIGPIPE
    // ignored, a closed pipe shows up as an error here.
    const ssize_t n = ::write(stdin_fd_, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the child process no longer reads its input");
    written += static_cast<std::size_t>(n);
  }
}

std::string ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // The buffer is searched before the clock is checked, so a line already received is returned
    // even with a zero timeout. From "a\nb" this returns "a" and keeps "b".
    const std::size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    // The remaining time is worked out afresh each round, so interruptions and partial lines do
    // not extend the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw std::runtime_error("the child process did not answer in time");
    pollfd waiting{stdout_fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the child process closed its output");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ < 0) return std::nullopt;
  // End of input is the child's cue to leave by itself. Its stdout stays open during the wait, so
  // late output does not hit a closed pipe.
  close_fd(stdin_fd_);
  std::optional<int> status = wait_until(pid_, Clock::now() + grace);
  if (!status) {
    ::kill(pid_, SIGKILL);
    // A killed child must still be reaped, or it stays behind as a zombie.
    int ignored = 0;
    while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
  close_fd(stdout_fd_);
  // Marks the child as gone, so the destructor's own `stop` does nothing after an explicit one.
  // The status is the raw waitpid value, to be read with WIFEXITED and WEXITSTATUS.
  pid_ = -1;
  return status;
}

void run_program(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                 std::chrono::milliseconds timeout) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_file.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // This must follow the opening of the log, because it copies whatever stdout refers to at that
  // moment.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const pid_t pid = spawn(argv, actions);
  const std::optional<int> status = wait_until(pid, Clock::now() + timeout);
  if (!status) {
    ::kill(pid, SIGKILL);
    int ignored = 0;
    ::waitpid(pid, &ignored, 0);
    throw std::runtime_error(argv[0] + " did not finish in time");
  }
  // Death by a signal counts as failure too. The log is opened for appending, so the message also
  // carries text from earlier runs.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    throw std::runtime_error(argv[0] + " failed: " + read_text(log_file));
  }
}

}  // namespace sorrelvox::test
