/*
 * Starts programs as child processes for the tests, with optional pipes to their standard streams,
 * and makes sure they end. Each child leads its own process group, so stop() can signal it
 * together with whatever it started. With contain_descendants a supervisor process sits between
 * the test and the program and clears the group even if the test dies. Reads wait with poll()
 * against a deadline; read_line() and read_all() share buffer_, so bytes read past one line are
 * not lost. Reaping happens once, recorded in reaped_, because a reaped pid may be reused by the
 * system.
 */
#include "support/x11/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace sorrelvox::x11test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll() takes a negative timeout as a wait without end.
int left_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Setting -1 makes a second call harmless; closing the old number again could hit a descriptor
// opened since.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

volatile sig_atomic_t supervisor_stop = 0;

void on_supervisor_signal(int) {
  supervisor_stop = 1;
}

// ms must stay below 1000, since tv_nsec has to be less than one second. A signal handler can end
// the pause early.
void pause_ms(long ms) {
  timespec wait{0, ms * 1000000L};
  nanosleep(&wait, nullptr);
}

// The supervisor of a contained child: starts the program in its own process
// group, waits for it (or for the order to stop, or for the test to die), and
// then ends every process of the group, itself last.
template <class Exec>
[[noreturn]] void supervise(Exec& exec_program) {
  struct sigaction action {};
  action.sa_handler = on_supervisor_signal;
  sigaction(SIGTERM, &action, nullptr);
  const pid_t program = fork();
  if (program == 0) {
    // The forked program inherits the supervisor's handler, which would merely set a flag if
    // SIGTERM came before exec.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &plain, nullptr);
    // This setting is not inherited through fork, so the program needs its own: it is killed if
    // the supervisor dies.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    exec_program();
  }
  // Done after the fork, so the program keeps its pipe ends. If the supervisor held copies,
  // closing stdin would not give the program end of input, and the test would not see end of
  // output.
  close_range(3, ~0U, 0);
  int status = 0;
  while (program > 0 && waitpid(program, &status, WNOHANG) == 0) {
    if (supervisor_stop != 0) {
      // Gives the program up to 200 * 10 ms, about two seconds, to end by itself.
      kill(program, SIGTERM);
      for (int i = 0; i < 200 && waitpid(program, &status, WNOHANG) == 0; ++i)
        pause_ms(10);
      break;
    }
    pause_ms(10);
  }
  // The group signal below reaches the supervisor too. Ignoring SIGTERM keeps it, or another one
  // from stop(), from cutting the pause short.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, nullptr);
  kill(-getpgrp(), SIGTERM);
  pause_ms(200);
  // This kills the supervisor as well, so a contained child reports 128 + 9 = 137 and not the
  // program's own exit code.
  kill(-getpgrp(), SIGKILL);
  _exit(0);
}

}  // namespace

Child::Child(Options options) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (options.pipe_stdin && pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (options.pipe_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Everything the child needs is prepared before fork: only async-signal-
  // safe calls happen between fork and exec.
  std::vector<char*> argv;
  for (auto& arg : options.argv)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    // The "=" is part of the comparison, so that replacing PATH does not also drop a variable such
    // as PATH_EXTRA.
    for (const auto& [key, value] : options.env)
      replaced |= entry.rfind(key + "=", 0) == 0;
    if (!replaced) env_storage.push_back(entry);
  }
  for (const auto& [key, value] : options.env)
    env_storage.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_storage)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t parent = getpid();

  // Only async-signal-safe calls from here to exec (the test is threaded).
  auto exec_program = [&]() {
    // The copies made by dup2 lose the close-on-exec flag and survive exec, while the original
    // pipe ends close there.
    if (options.pipe_stdin) dup2(in_pipe[0], 0);
    if (options.pipe_stdout) dup2(out_pipe[1], 1);
    if (!options.stderr_path.empty()) {
      const int err = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (err >= 0) dup2(err, 2);
    }
    if (options.keep_fd) {
      const int flags = fcntl(*options.keep_fd, F_GETFD);
      fcntl(*options.keep_fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    // Returns only on failure; 127 is the shell's code for a command that was not found.
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  };

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Makes the child's pid its group id as well, which is what lets stop() signal -pid_.
    setpgid(0, 0);
    // A supervisor gets SIGTERM so that it can still clear the group; a plain child is killed
    // outright.
    prctl(PR_SET_PDEATHSIG, options.contain_descendants ? SIGTERM : SIGKILL);
    // If the parent died before prctl took effect, no signal would ever come, so a changed parent
    // ends the child here.
    if (getppid() != parent) _exit(127);
    if (!options.contain_descendants) exec_program();
    supervise(exec_program);
  }
  if (options.pipe_stdin) {
    ::close(in_pipe[0]);
    stdin_fd_ = in_pipe[1];
  }
  // The parent must give up its copy of the write end, or reading would never reach end of file.
  if (options.pipe_stdout) {
    ::close(out_pipe[1]);
    stdout_fd_ = out_pipe[0];
  }
}

// The source is left without a pid or descriptors and marked reaped, so its destructor signals
// nothing.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      buffer_(std::move(other.buffer_)),
      reaped_(std::exchange(other.reaped_, true)) {}

Child::~Child() {
  stop();
}

void Child::write_stdin(const std::string& text) {
  std::size_t done = 0;
  while (stdin_fd_ >= 0 && done < text.size()) {
    const auto n = ::write(stdin_fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Looks in the buffer before the descriptor, so a line already received is returned even with no
// time left. From "a\nb" it returns "a" and keeps "b". On timeout or end of file an unfinished
// line stays in the buffer.
std::optional<std::string> read_line_from(int fd, std::string& buffer,
                                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto nl = buffer.find('\n'); nl != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return line;
    }
    if (fd < 0) return std::nullopt;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, left_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const auto n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  return read_line_from(stdout_fd_, buffer_, timeout);
}

void Child::close_stdin() {
  close_fd(stdin_fd_);
}

// Polls without blocking and stores the status in the shell's manner: the exit code, or 128 plus
// the signal, so SIGTERM gives 143. An object without a process counts as exited.
bool Child::exited() {
  if (reaped_ || pid_ <= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return reaped_;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exited()) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

// Starts with what read_line() left over. End of file, an error and the deadline all return what
// was collected, without telling them apart.
std::string Child::read_all(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string out = std::exchange(buffer_, {});
  while (stdout_fd_ >= 0) {
    pollfd pfd{stdout_fd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, left_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[65536];
    const auto n = ::read(stdout_fd_, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

void Child::stop(std::chrono::milliseconds grace) {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  // Nothing is signalled after the child has been reaped, as its pid may by then belong to another
  // process.
  if (pid_ <= 0 || exited()) return;
  // The whole process group: programs the child started go with it.
  if (kill(-pid_, SIGTERM) != 0) kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + grace;
  while (!exited() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!exited()) {
    // SIGKILL cannot be caught or ignored, so the wait below may block without a deadline.
    if (kill(-pid_, SIGKILL) != 0) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    status_ = 128 + SIGKILL;
  }
}

std::optional<std::string> run_and_capture(const std::vector<std::string>& argv,
                                           const std::string& stdin_text,
                                           std::chrono::milliseconds timeout) {
  Child child(Child::Options{argv, {}, true, true, "/dev/null", std::nullopt});
  child.write_stdin(stdin_text);
  // End of input lets programs that read until end of file finish.
  child.close_stdin();
  // One deadline covers reading and waiting: if reading takes 300 of 1000 ms, the exit may take
  // 700 more. A program that is still running then gives nullopt and is stopped by the Child
  // destructor.
  const auto deadline = Clock::now() + timeout;
  std::string out = child.read_all(timeout);
  const auto code = child.wait(std::chrono::milliseconds(left_ms(deadline)));
  if (!code || *code != 0) return std::nullopt;
  return out;
}

}  // namespace sorrelvox::x11test
