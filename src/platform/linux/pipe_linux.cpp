// The pipe over a Unix-domain stream socket. Every wait is one poll over the
// socket, the stop and dead eventfds and the channel's own cancel eventfd,
// which stays signalled once set, so a cancel reaches operations pending in
// other threads and every later one.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/pipe.h"

namespace sorrelvox::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

int make_eventfd() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  return fd;
}

void signal_eventfd(int fd) noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

bool is_closed_error(int error) {
  return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == EBADF ||
         error == ESHUTDOWN || error == ECONNABORTED;
}

[[noreturn]] void raise_io_error(int error, const char* what) {
  if (is_closed_error(error)) throw PipeClosed("errno " + std::to_string(error));
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

PipeEvent::PipeEvent() : native_(make_eventfd()) {}

PipeEvent::~PipeEvent() {
  ::close(static_cast<int>(native_));
}

void PipeEvent::set() noexcept {
  signal_eventfd(static_cast<int>(native_));
}

void PipeEvent::reset() noexcept {
  std::uint64_t count = 0;
  while (::read(static_cast<int>(native_), &count, sizeof count) > 0) {
  }
}

bool PipeEvent::is_set() const noexcept {
  return wait(0);
}

bool PipeEvent::wait(int timeout_ms) const noexcept {
  pollfd entry{static_cast<int>(native_), POLLIN, 0};
  return ::poll(&entry, 1, std::max(0, timeout_ms)) == 1;
}

struct OverlappedPipe::State {
  State(int socket, int stop_fd, int dead_fd)
      : fd(socket), stop(stop_fd), dead(dead_fd), cancel(make_eventfd()) {}
  ~State() { ::close(cancel); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  const int fd;
  const int stop;
  const int dead;  // -1 without a dead event
  const int cancel;
  std::mutex write_lock;
  std::vector<char> read_buffer = std::vector<char>(PIPE_READ_CHUNK);

  // Waits until the socket is ready for `events`, or raises. Stop wins over
  // death, death over cancellation, and all of them over readiness.
  void wait(short events, std::optional<SteadyClock::time_point> deadline, int timeout_ms) {
    for (;;) {
      pollfd entries[4] = {
          {stop, POLLIN, 0}, {cancel, POLLIN, 0}, {fd, events, 0}, {dead, POLLIN, 0}};
      const nfds_t count = dead >= 0 ? 4 : 3;
      int wait_ms = -1;
      if (deadline.has_value()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
        wait_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
      }
      const int ready = ::poll(entries, count, wait_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "poll");
      }
      if (ready == 0) {
        if (deadline.has_value() && SteadyClock::now() >= *deadline) {
          cancel_all();
          throw PipeTimeout(timeout_ms);
        }
        continue;
      }
      // Like an abandoned overlapped operation, a stop or a death cancels
      // the channel on its way out.
      if (entries[0].revents != 0) {
        cancel_all();
        throw PipeClosed("stopped");
      }
      if (count == 4 && entries[3].revents != 0) {
        cancel_all();
        throw PipeClosed("connection dead");
      }
      if (entries[1].revents != 0) throw PipeClosed("cancelled");
      if (entries[2].revents & POLLNVAL) throw PipeClosed("errno " + std::to_string(EBADF));
      if (entries[2].revents != 0) return;
    }
  }

  void cancel_all() noexcept { signal_eventfd(cancel); }
};

namespace {

std::optional<SteadyClock::time_point> deadline_of(std::optional<int> timeout_ms) {
  if (!timeout_ms.has_value()) return std::nullopt;
  return SteadyClock::now() + std::chrono::milliseconds(std::max(0, *timeout_ms));
}

}  // namespace

OverlappedPipe::OverlappedPipe(const PipeHandle& handle, const PipeEvent& stop,
                               const PipeEvent* dead)
    : state_(std::make_unique<State>(static_cast<int>(handle.native()),
                                     static_cast<int>(stop.native()),
                                     dead != nullptr ? static_cast<int>(dead->native()) : -1)) {}

OverlappedPipe::~OverlappedPipe() = default;

std::string OverlappedPipe::read(std::optional<int> timeout_ms) {
  const auto deadline = deadline_of(timeout_ms);
  const int shown_ms = std::max(0, timeout_ms.value_or(0));
  for (;;) {
    state_->wait(POLLIN, deadline, shown_ms);
    const ssize_t got =
        ::recv(state_->fd, state_->read_buffer.data(), state_->read_buffer.size(), MSG_DONTWAIT);
    if (got > 0) return std::string(state_->read_buffer.data(), static_cast<std::size_t>(got));
    if (got == 0) throw PipeClosed("zero-byte read: peer closed");
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    raise_io_error(errno, "recv");
  }
}

void OverlappedPipe::write(std::string_view data, int timeout_ms) {
  const std::lock_guard lock(state_->write_lock);
  const auto deadline = deadline_of(timeout_ms);
  while (!data.empty()) {
    state_->wait(POLLOUT, deadline, std::max(0, timeout_ms));
    const ssize_t sent = ::send(state_->fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    raise_io_error(errno, "send");
  }
}

void OverlappedPipe::cancel_all() noexcept {
  state_->cancel_all();
}

// A Unix-domain socket hands each write to the peer's queue at once, and the
// queue survives the hang-up.
void OverlappedPipe::flush() noexcept {}

}  // namespace sorrelvox::platform
