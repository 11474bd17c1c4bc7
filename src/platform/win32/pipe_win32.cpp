// The pipe as an overlapped named-pipe handle: a read can be pending in one
// thread while writes go out from others, each direction with its own event
// and OVERLAPPED block. Every wait watches the stop event, the dead event
// and the channel's own cancel event. An abandoned operation is cancelled
// and then completed with GetOverlappedResult before its buffer is reused.

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/pipe.h"

namespace sorrelvox::platform {
namespace {

HANDLE as_handle(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

HANDLE make_event() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "CreateEventW");
  }
  return event;
}

bool is_closed_error(DWORD error) {
  return error == ERROR_INVALID_HANDLE || error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ||
         error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_OPERATION_ABORTED;
}

[[noreturn]] void raise_win32(DWORD error, const char* what) {
  if (is_closed_error(error)) throw PipeClosed("winerror " + std::to_string(error));
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

}  // namespace

PipeEvent::PipeEvent() : native_(reinterpret_cast<std::intptr_t>(make_event())) {}

PipeEvent::~PipeEvent() {
  CloseHandle(as_handle(native_));
}

void PipeEvent::set() noexcept {
  SetEvent(as_handle(native_));
}

void PipeEvent::reset() noexcept {
  ResetEvent(as_handle(native_));
}

bool PipeEvent::is_set() const noexcept {
  return wait(0);
}

bool PipeEvent::wait(int timeout_ms) const noexcept {
  return WaitForSingleObject(as_handle(native_), static_cast<DWORD>(std::max(0, timeout_ms))) ==
         WAIT_OBJECT_0;
}

struct OverlappedPipe::State {
  State(HANDLE pipe_handle, HANDLE stop_event, HANDLE dead_event)
      : pipe(pipe_handle),
        stop(stop_event),
        dead(dead_event),
        read_event(make_event()),
        write_event(make_event()),
        cancel_event(make_event()) {}
  ~State() {
    CloseHandle(read_event);
    CloseHandle(write_event);
    CloseHandle(cancel_event);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  const HANDLE pipe;
  const HANDLE stop;
  const HANDLE dead;  // nullptr without a dead event
  const HANDLE read_event;
  const HANDLE write_event;
  const HANDLE cancel_event;
  std::mutex write_lock;
  std::vector<char> read_buffer = std::vector<char>(PIPE_READ_CHUNK);

  bool cancelled() const { return WaitForSingleObject(cancel_event, 0) == WAIT_OBJECT_0; }

  void cancel_all() noexcept {
    SetEvent(cancel_event);
    // ERROR_NOT_FOUND: nothing was pending; the event catches later ones.
    CancelIoEx(pipe, nullptr);
  }

  // Cancelling is not completing: the system may write into the buffer
  // until GetOverlappedResult reports the operation finished.
  void abort(OVERLAPPED& overlapped) noexcept {
    cancel_all();
    DWORD ignored = 0;
    GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
  }

  // Waits for a pending operation. Stop beats death, death beats a cancel,
  // and each of them beats the operation's completion.
  void wait(OVERLAPPED& overlapped, std::optional<int> timeout_ms) {
    HANDLE handles[4];
    DWORD count = 0;
    handles[count++] = stop;
    const DWORD dead_index = dead != nullptr ? count : MAXDWORD;
    if (dead != nullptr) handles[count++] = dead;
    const DWORD cancel_index = count;
    handles[count++] = cancel_event;
    handles[count++] = overlapped.hEvent;
    const DWORD wait_ms =
        timeout_ms.has_value() ? static_cast<DWORD>(std::max(0, *timeout_ms)) : INFINITE;
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, wait_ms);
    if (result == WAIT_TIMEOUT) {
      abort(overlapped);
      throw PipeTimeout(std::max(0, timeout_ms.value_or(0)));
    }
    if (result == WAIT_FAILED) {
      const DWORD error = GetLastError();
      abort(overlapped);
      throw std::system_error(static_cast<int>(error), std::system_category(),
                              "WaitForMultipleObjects");
    }
    const DWORD index = result - WAIT_OBJECT_0;
    if (index == 0) {
      abort(overlapped);
      throw PipeClosed("stopped");
    }
    if (index == dead_index) {
      abort(overlapped);
      throw PipeClosed("connection dead");
    }
    if (index == cancel_index) {
      abort(overlapped);
      throw PipeClosed("cancelled");
    }
  }

  // Starts nothing on a cancelled channel; waits when the call is pending;
  // completes the operation and gives its byte count.
  template <class Start>
  DWORD run(HANDLE event, std::optional<int> timeout_ms, Start start, const char* what) {
    if (cancelled()) throw PipeClosed("cancelled");
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ResetEvent(event);
    if (!start(overlapped)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) raise_win32(error, what);
      wait(overlapped, timeout_ms);
    }
    DWORD count = 0;
    if (!GetOverlappedResult(pipe, &overlapped, &count, TRUE)) raise_win32(GetLastError(), what);
    return count;
  }
};

OverlappedPipe::OverlappedPipe(const PipeHandle& handle, const PipeEvent& stop,
                               const PipeEvent* dead)
    : state_(std::make_unique<State>(as_handle(handle.native()), as_handle(stop.native()),
                                     dead != nullptr ? as_handle(dead->native()) : nullptr)) {}

OverlappedPipe::~OverlappedPipe() = default;

std::string OverlappedPipe::read(std::optional<int> timeout_ms) {
  State& s = *state_;
  const DWORD got = s.run(
      s.read_event, timeout_ms,
      [&](OVERLAPPED& overlapped) {
        return ReadFile(s.pipe, s.read_buffer.data(), static_cast<DWORD>(s.read_buffer.size()),
                        nullptr, &overlapped) != FALSE;
      },
      "ReadFile");
  if (got == 0) throw PipeClosed("zero-byte read: peer closed");
  return std::string(s.read_buffer.data(), got);
}

void OverlappedPipe::write(std::string_view data, int timeout_ms) {
  State& s = *state_;
  const std::lock_guard lock(s.write_lock);
  while (!data.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), MAXDWORD));
    const DWORD written = s.run(
        s.write_event, timeout_ms,
        [&](OVERLAPPED& overlapped) {
          return WriteFile(s.pipe, data.data(), size, nullptr, &overlapped) != FALSE;
        },
        "WriteFile");
    // A byte-mode pipe completes a write whole or fails; a completion that
    // moved nothing would otherwise repeat forever.
    if (written == 0) throw PipeClosed("winerror " + std::to_string(ERROR_NO_DATA));
    data.remove_prefix(std::min<std::size_t>(written, data.size()));
  }
}

void OverlappedPipe::cancel_all() noexcept {
  state_->cancel_all();
}

void OverlappedPipe::flush() noexcept {
  FlushFileBuffers(state_->pipe);
}

}  // namespace sorrelvox::platform
