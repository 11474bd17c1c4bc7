/*
 * Starts child processes, tracks their end and finds the path of the running program.
 * spawn_process wraps the new pid in a PosixChild, whose running, wait_exit and kill all go
 * through reap, which sets exited_ once and for good. After that the kernel may give the pid to
 * another process, so the object no longer waits on it or signals it.
 */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <system_error>

#include "platform/process.h"

extern char** environ;

namespace sorrelvox::platform {
namespace {

[[noreturn]] void fail(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

std::int64_t now_ms() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}

  std::int64_t pid() const noexcept override { return pid_; }

  bool running() noexcept override { return !reap(WNOHANG); }

  bool wait_exit(std::int64_t timeout_ms) noexcept override {
    if (reap(WNOHANG)) return true;
    // A pidfd turns readable when the child exits: no polling loop.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    const std::int64_t deadline = now_ms() + timeout_ms;
    // Reaping comes before the time check, so a child that exits during the last wait is still
    // noticed. Without a pidfd the sleeps are 10 ms each: a timeout of 25 ends after about 30.
    while (!reap(WNOHANG)) {
      const std::int64_t left = deadline - now_ms();
      if (left <= 0) break;
      if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
      } else {
        const timespec step{0, 10 * 1000 * 1000};
        ::nanosleep(&step, nullptr);
      }
    }
    if (fd >= 0) ::close(fd);
    return exited_;
  }

  void kill() override {
    if (exited_) return;
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) fail(errno, "kill");
    // Blocks until the killed child is collected, so that it does not stay behind as a zombie.
    reap(0);
  }

 private:
  // Collects the exit status once; true when the child has exited.
  bool reap(int flags) noexcept {
    if (exited_) return true;
    int status = 0;
    pid_t got;
    do {
      // With WNOHANG a child that still runs gives 0, which leaves exited_ false.
      got = ::waitpid(pid_, &status, flags);
    } while (got < 0 && errno == EINTR);
    // ECHILD: someone else reaped it; it is gone either way.
    if (got == pid_ || (got < 0 && errno == ECHILD)) exited_ = true;
    return exited_;
  }

  pid_t pid_;
  bool exited_ = false;
};

}  // namespace

std::unique_ptr<ChildProcess> spawn_process(const std::vector<std::string>& argv) {
  if (argv.empty()) fail(EINVAL, "spawn: no program");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error instead of setting errno, and takes args[0] as a path without
  // searching PATH.
  const int error = ::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) fail(error, "posix_spawn");
  return std::make_unique<PosixChild>(pid);
}

std::filesystem::path current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::system_error(error, "current executable");
  return path;
}

}  // namespace sorrelvox::platform
