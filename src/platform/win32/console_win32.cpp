/*
 * Reads standard input line by line on a thread of its own, and runs a callback on Ctrl+C or
 * Ctrl+Break. ConsoleLines shares two flags and a thread handle with its reader through State, so
 * that the destructor can cancel a blocked read and join. ConsoleInterrupt publishes a pointer to
 * its callback under a lock, and the system's handler thread calls it through that pointer.
 */
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/shell_log.h"

namespace sorrelvox::platform {

namespace {

std::mutex interrupt_lock;
std::function<void()>* interrupt_target = nullptr;

BOOL WINAPI on_console_control(DWORD kind) {
  if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT) return FALSE;
  std::lock_guard lock(interrupt_lock);
  // Called with the lock held, so the ConsoleInterrupt destructor waits for a running callback
  // before its target goes away.
  if (interrupt_target != nullptr) (*interrupt_target)();
  return TRUE;
}

}  // namespace

// Windows delivers Ctrl+C to a handler thread of its own; nothing to hold.
void hold_console_interrupts() {}

struct ConsoleLines::State {
  std::atomic<bool> stopping{false};
  std::atomic<bool> done{false};
  std::atomic<HANDLE> os_thread{nullptr};
  std::thread thread;
};

bool ConsoleLines::available() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return input != nullptr && input != INVALID_HANDLE_VALUE;
}

ConsoleLines::ConsoleLines(std::function<void(const std::string&)> on_line)
    : state_(std::make_unique<State>()) {
  state_->thread = std::thread([this, on_line = std::move(on_line)] {
    shell_log::name_thread("sorrelvox-stdin");
    // GetCurrentThread() would give a pseudo-handle that means the caller wherever it is used;
    // cancelling from another thread needs a real one with THREAD_TERMINATE access.
    state_->os_thread.store(OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId()));
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string buffer;
    char chunk[512];
    DWORD got = 0;
    while (!state_->stopping.load() && ReadFile(input, chunk, sizeof chunk, &got, nullptr) &&
           got > 0) {
      buffer.append(chunk, got);
      // One read may hold several lines or part of one: "ab\r\ncd" delivers "ab" and keeps "cd"
      // for the next read.
      for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        std::string line = buffer.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buffer.erase(0, end + 1);
        on_line(line);
      }
    }
    state_->done.store(true);
  });
}

ConsoleLines::~ConsoleLines() {
  state_->stopping.store(true);
  if (state_->thread.joinable()) {
    // A blocked read only ends when it is cancelled.
    while (!state_->done.load()) {
      // Repeated, because a cancel that lands just before ReadFile blocks finds nothing to cancel.
      if (HANDLE thread = state_->os_thread.load()) CancelSynchronousIo(thread);
      Sleep(10);
    }
    state_->thread.join();
  }
  if (HANDLE thread = state_->os_thread.load()) CloseHandle(thread);
}

struct ConsoleInterrupt::State {
  std::function<void()> on_interrupt;
};

ConsoleInterrupt::ConsoleInterrupt(std::function<void()> on_interrupt)
    : state_(std::make_unique<State>()) {
  state_->on_interrupt = std::move(on_interrupt);
  {
    std::lock_guard lock(interrupt_lock);
    interrupt_target = &state_->on_interrupt;
  }
  SetConsoleCtrlHandler(&on_console_control, TRUE);
}

ConsoleInterrupt::~ConsoleInterrupt() {
  SetConsoleCtrlHandler(&on_console_control, FALSE);
  std::lock_guard lock(interrupt_lock);
  interrupt_target = nullptr;
}

}  // namespace sorrelvox::platform
