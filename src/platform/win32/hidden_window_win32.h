#pragma once

// The core's hidden top-level window and its message pump, on a thread of
// its own ("sorrelvox-window"). An ordinary top-level window without a
// parent, never shown: a message-only window would miss Explorer's
// TaskbarCreated broadcast. Handlers run on the window thread and only hand
// work over; WM_CLOSE and WM_DESTROY are handled before any of them.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sorrelvox::platform::win32 {

class HiddenWindow {
 public:
  using Handler = std::function<std::optional<LRESULT>(WPARAM, LPARAM)>;

  // Registers the TaskbarCreated message number; creates nothing else.
  explicit HiddenWindow(std::wstring class_suffix = {});
  ~HiddenWindow();
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;

  void start();
  // True once the thread created the window or gave up (check hwnd()).
  bool wait_ready(std::chrono::milliseconds timeout);
  // Registers (or replaces) the handler of `message`; from any thread.
  void on(UINT message, Handler handler);
  // Posts WM_CLOSE and waits for the thread up to `timeout`.
  void stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

  HWND hwnd() const { return hwnd_.load(); }
  UINT taskbar_created_msg() const { return taskbar_created_msg_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool register_class(HINSTANCE instance);
  void run();

  std::wstring class_name_;
  UINT taskbar_created_msg_;
  std::atomic<HWND> hwnd_{nullptr};
  std::mutex mutex_;
  std::map<UINT, Handler> handlers_;
  std::promise<void> ready_;
  std::shared_future<void> ready_future_;
  std::promise<void> ended_;
  std::thread thread_;
};

}  // namespace sorrelvox::platform::win32
