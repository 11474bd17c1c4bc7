/*
 * Runs a hidden window on its own thread and routes its messages to registered handlers. start()
 * launches run(), which registers the class, creates the window, fulfils ready_ and pumps
 * messages. The static procedure finds its object through the window's user data, and dispatch()
 * looks up the handler under the mutex. stop() posts WM_CLOSE, which leads through WM_DESTROY to
 * the end of the pump, and waits on ended_.
 */
#include "platform/win32/hidden_window_win32.h"

#include <random>

// excpt.h (through windows.h) renames exception_code to _exception_code.
#undef exception_code

#include "platform/shell_log.h"

namespace sorrelvox::platform::win32 {

namespace {

constexpr std::string_view TRAY = "sorrelvox.tray";

// The window being created on this thread, until WM_NCCREATE stores it.
thread_local HiddenWindow* creating = nullptr;

std::wstring random_suffix() {
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 15);
  std::wstring out = L"-";
  for (int i = 0; i < 8; ++i)
    out += L"0123456789abcdef"[digit(device)];
  return out;
}

}  // namespace

HiddenWindow::HiddenWindow(std::wstring class_suffix)
    : class_name_(L"SorrelvoxCore" + class_suffix),
      taskbar_created_msg_(RegisterWindowMessageW(L"TaskbarCreated")),
      ready_future_(ready_.get_future().share()) {}

HiddenWindow::~HiddenWindow() {
  stop();
}

void HiddenWindow::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

bool HiddenWindow::wait_ready(std::chrono::milliseconds timeout) {
  return ready_future_.wait_for(timeout) == std::future_status::ready;
}

void HiddenWindow::on(UINT message, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[message] = std::move(handler);
}

void HiddenWindow::stop(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return;
  if (HWND window = hwnd_.load()) PostMessageW(window, WM_CLOSE, 0, 0);
  // A promise gives out its future only once. The joinable() check above keeps to that, since both
  // branches leave thread_ not joinable.
  if (ended_.get_future().wait_for(timeout) == std::future_status::ready) {
    thread_.join();
  } else {
    thread_.detach();  // the process is going away; the thread must not hold it
  }
}

bool HiddenWindow::register_class(HINSTANCE instance) {
  // The first try uses the plain name; if that is taken, the second adds a random suffix.
  for (int attempt = 0; attempt < 2; ++attempt) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = &HiddenWindow::procedure;
    cls.hInstance = instance;
    cls.lpszClassName = class_name_.c_str();
    if (RegisterClassW(&cls) != 0) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_CLASS_ALREADY_EXISTS) {
      shell_log::error_code(TRAY, "RegisterClassW failed: %d", static_cast<long>(error));
      return false;
    }
    // A class of that name delivers to someone else's procedure.
    if (attempt == 0) class_name_ += random_suffix();
  }
  shell_log::error_code(TRAY, "could not register a private window class", 0);
  return false;
}

void HiddenWindow::run() {
  shell_log::name_thread("sorrelvox-window");
  // Fulfils ended_ on the early returns too, so that stop() does not sit out its timeout.
  struct EndSignal {
    std::promise<void>& ended;
    ~EndSignal() { ended.set_value(); }
  } end_signal{ended_};

  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!register_class(instance)) {
    ready_.set_value();
    return;
  }
  // CreateWindowExW sends WM_NCCREATE on this thread before it returns, and procedure() takes the
  // object from here.
  creating = this;
  HWND window = CreateWindowExW(0, class_name_.c_str(), L"Sorrelvox", 0, 0, 0, 0, 0, nullptr,
                                nullptr, instance, nullptr);
  creating = nullptr;
  // Stored before ready_ is fulfilled, so a caller released by wait_ready() sees the outcome of
  // the creation.
  hwnd_.store(window);
  ready_.set_value();
  if (window == nullptr) {
    shell_log::error_code(TRAY, "CreateWindowExW failed: %d", static_cast<long>(GetLastError()));
    return;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  hwnd_.store(nullptr);
}

LRESULT CALLBACK HiddenWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE && creating != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creating));
  }
  auto* self = reinterpret_cast<HiddenWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when no object is
  // stored yet.
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->dispatch(window, message, wparam, lparam);
}

LRESULT HiddenWindow::dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  // Copied under the lock but called outside it, so a handler may itself call on() without a
  // deadlock.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = handlers_.find(message); it != handlers_.end()) handler = it->second;
  }
  if (handler) {
    // An exception must not unwind into the system code that called the window procedure. After
    // one, or after an empty answer, the message gets its default treatment.
    try {
      if (const auto answer = handler(wparam, lparam)) return *answer;
    } catch (...) {
      shell_log::exception_code(TRAY, "window handler failed for message 0x%X", message);
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace sorrelvox::platform::win32
