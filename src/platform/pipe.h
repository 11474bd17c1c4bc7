#pragma once

// The full-duplex local pipe between the core and the interface: one
// connected end, read by one thread while any number of threads write.
//
// Thread rule: PipeEvent and OverlappedPipe::write / cancel_all may be called
// from any thread; read from one thread at a time. No handle is closed while
// an operation on it is pending: the owner of a PipeHandle closes it only
// after the threads using its OverlappedPipe are done.
//
// Failure form: the end of the connection (peer gone, stop requested,
// connection marked dead, I/O cancelled) is PipeClosed; a deadline passing
// is PipeTimeout, raised after the operation has been abandoned; any other
// operating-system failure is std::system_error with the system's code.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorrelvox::platform {

// Bytes asked for by one read.
inline constexpr std::size_t PIPE_READ_CHUNK = 65536;
// Default deadline of a write.
inline constexpr int WRITE_TIMEOUT_MS = 5000;

// The connection has ended. Messages: "zero-byte read: peer closed",
// "stopped", "connection dead", "cancelled", or the system's error number
// ("winerror 109", "errno 32").
class PipeClosed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation did not complete before its deadline; it has been abandoned
// (and, on Windows, cancelled and completed) before this is raised.
class PipeTimeout : public std::runtime_error {
 public:
  explicit PipeTimeout(int timeout_ms);
  int timeout_ms() const noexcept { return timeout_ms_; }

 private:
  int timeout_ms_;
};

// A manual-reset signal: once set, it stays set until reset, and every
// operation waiting on it ends. Any thread may set, reset or test it.
class PipeEvent {
 public:
  PipeEvent();
  ~PipeEvent();
  PipeEvent(const PipeEvent&) = delete;
  PipeEvent& operator=(const PipeEvent&) = delete;

  void set() noexcept;
  void reset() noexcept;
  bool is_set() const noexcept;
  // Waits up to `timeout_ms` for the event; true when it is set.
  bool wait(int timeout_ms) const noexcept;
  // The system object (an eventfd, an event HANDLE), for the backends.
  std::intptr_t native() const noexcept { return native_; }

 private:
  std::intptr_t native_;
};

// Owns one connected end of a pipe; closing it hangs up. Movable, not
// copyable. On the server side, hanging up frees the single instance for the
// next client instead of destroying it.
class PipeHandle {
 public:
  using Closer = void (*)(std::intptr_t native) noexcept;

  PipeHandle() noexcept = default;
  PipeHandle(std::intptr_t native, Closer closer) noexcept : native_(native), closer_(closer) {}
  ~PipeHandle() { close(); }
  PipeHandle(PipeHandle&& other) noexcept;
  PipeHandle& operator=(PipeHandle&& other) noexcept;
  PipeHandle(const PipeHandle&) = delete;
  PipeHandle& operator=(const PipeHandle&) = delete;

  bool valid() const noexcept { return closer_ != nullptr; }
  std::intptr_t native() const noexcept { return native_; }
  void close() noexcept;

 private:
  std::intptr_t native_ = -1;
  Closer closer_ = nullptr;
};

// One connection's reads and writes. Every wait also watches the stop event
// and, when given, the dead event; stop wins over death, and death over a
// completion that happened at the same moment; an operation they end
// leaves the channel cancelled (below). Does not own the handle or the
// events, which must outlive it.
class OverlappedPipe {
 public:
  OverlappedPipe(const PipeHandle& handle, const PipeEvent& stop, const PipeEvent* dead = nullptr);
  ~OverlappedPipe();
  OverlappedPipe(const OverlappedPipe&) = delete;
  OverlappedPipe& operator=(const OverlappedPipe&) = delete;

  // The bytes of one completed read, 1 to PIPE_READ_CHUNK of them, however
  // the system slices the stream. No deadline waits without limit; a
  // negative one counts as 0, and its passing cancels the channel (below)
  // before PipeTimeout.
  std::string read(std::optional<int> timeout_ms = std::nullopt);
  // Returns when all of `data` is written. Writers are serialised: two
  // threads writing at once produce two whole writes, one after the other.
  // A deadline passing cancels the channel (below) before PipeTimeout.
  void write(std::string_view data, int timeout_ms = WRITE_TIMEOUT_MS);
  // Ends the channel for both directions: every operation pending on it,
  // from any thread, and every later one raises PipeClosed ("cancelled").
  void cancel_all() noexcept;
  // Hands written bytes to the peer before a hang-up; errors ignored.
  void flush() noexcept;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace sorrelvox::platform
