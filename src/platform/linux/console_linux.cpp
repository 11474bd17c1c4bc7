/*
 * Turns terminal input and termination signals into callbacks, each source on a thread of its own.
 * hold_console_interrupts blocks the signals in the calling thread, and threads started from it
 * later inherit that mask, which leaves them for the sigwait in ConsoleInterrupt. ConsoleLines
 * polls stdin together with a stop pipe. Both destructors wake their thread and join it, so
 * neither object may be destroyed from inside its own callback.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/console.h"
#include "platform/shell_log.h"

namespace sorrelvox::platform {

namespace {

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR2);  // wakes the watcher when it should end
  return set;
}

}  // namespace

// Call this before other threads start: a thread that leaves SIGINT unblocked can receive it with
// the default action, which ends the process.
void hold_console_interrupts() {
  const sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct ConsoleLines::State {
  int stop_pipe[2] = {-1, -1};
  std::thread thread;
};

bool ConsoleLines::available() {
  return fcntl(STDIN_FILENO, F_GETFD) != -1;
}

ConsoleLines::ConsoleLines(std::function<void(const std::string&)> on_line)
    : state_(std::make_unique<State>()) {
  if (pipe2(state_->stop_pipe, O_CLOEXEC) != 0) return;
  state_->thread = std::thread([this, on_line = std::move(on_line)] {
    shell_log::name_thread("sorrelvox-stdin");
    std::string buffer;
    char chunk[512];
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {state_->stop_pipe[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The stop pipe is looked at before stdin, so waiting input cannot delay the destructor.
      if (fds[1].revents != 0) return;
      const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
      if (got <= 0) return;  // the end of the input: nothing more to watch
      buffer.append(chunk, static_cast<std::size_t>(got));
      // One read may bring several lines or a part of one: "ab\ncd" delivers "ab" and keeps "cd"
      // until its newline comes. A last line without a newline is not delivered.
      for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        on_line(line);
      }
    }
  });
}

ConsoleLines::~ConsoleLines() {
  if (state_->stop_pipe[1] >= 0) {
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = write(state_->stop_pipe[1], &stop, 1);
  }
  if (state_->thread.joinable()) state_->thread.join();
  for (const int fd : state_->stop_pipe) {
    if (fd >= 0) close(fd);
  }
}

struct ConsoleInterrupt::State {
  std::atomic<bool> stopping{false};
  std::thread thread;
};

ConsoleInterrupt::ConsoleInterrupt(std::function<void()> on_interrupt)
    : state_(std::make_unique<State>()) {
  state_->thread = std::thread([this, on_interrupt = std::move(on_interrupt)] {
    shell_log::name_thread("sorrelvox-signals");
    const sigset_t set = interrupt_signals();
    for (;;) {
      int signal_number = 0;
      if (sigwait(&set, &signal_number) != 0) return;
      if (state_->stopping.load()) return;
      if (signal_number == SIGINT || signal_number == SIGTERM) on_interrupt();
    }
  });
}

ConsoleInterrupt::~ConsoleInterrupt() {
  // The flag is set before the signal is sent, so the woken thread sees it and returns instead of
  // waiting again.
  state_->stopping.store(true);
  pthread_kill(state_->thread.native_handle(), SIGUSR2);
  state_->thread.join();
}

}  // namespace sorrelvox::platform
