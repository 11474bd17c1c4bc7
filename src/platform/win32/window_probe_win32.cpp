// Window and process facts over the Win32 window manager and process tokens.

#include <windows.h>

#include <array>
#include <memory>
#include <string_view>

#include "platform/focus.h"
#include "platform/win32/wide_text.h"

namespace sorrelvox::platform {
namespace {

using win32::narrow;
using win32::OwnedHandle;
using win32::window_handle;
using win32::window_id;

// Room for 255 characters and the terminator; GetClassNameW cuts a longer name to fit.
constexpr DWORD CLASS_NAME_CHARS = 256;
// A path that does not fit makes the query fail, so the caller gets nullopt and not a cut path.
constexpr DWORD IMAGE_PATH_CHARS = 1024;

// Edit controls whose password style marks a password field.
constexpr std::array<std::string_view, 3> EDIT_CLASSES = {"Edit", "RichEdit20W", "RichEdit50W"};

// Must run straight after the failed call, before another API call can replace the thread's last
// error. In the return statements below it is evaluated before the OwnedHandle destructors call
// CloseHandle.
ElevationProbe denial_or_unknown() {
  return GetLastError() == ERROR_ACCESS_DENIED ? ElevationProbe::ACCESS_DENIED
                                               : ElevationProbe::UNKNOWN;
}

// Keeps no state: each answer is asked of the system anew, and a window or process that vanishes
// between two calls shows up as nullopt, 0 or UNKNOWN.
class Win32WindowProbe final : public WindowProbe {
 public:
  std::optional<WindowId> foreground_window() override {
    HWND foreground = GetForegroundWindow();
    // Windows reports no foreground window at times, for instance while activation passes from one
    // window to another.
    if (foreground == nullptr) return std::nullopt;
    return window_id(foreground);
  }

  // Keyboard focus belongs to a thread's input state, and GetFocus sees only the caller's own, so
  // the thread that owns the top window is looked up first and then asked for its focus.
  std::optional<WindowId> focused_control(WindowId top) override {
    const DWORD thread = GetWindowThreadProcessId(window_handle(top), nullptr);
    if (thread == 0) return std::nullopt;
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the structure's size is set beforehand.
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(thread, &info) || info.hwndFocus == nullptr) return std::nullopt;
    return window_id(info.hwndFocus);
  }

  std::int64_t window_pid(WindowId window) override {
    // Stays 0 when the window no longer exists.
    DWORD pid = 0;
    GetWindowThreadProcessId(window_handle(window), &pid);
    return pid;
  }

  std::optional<std::string> class_name(WindowId window) override {
    wchar_t buffer[CLASS_NAME_CHARS];
    const int length = GetClassNameW(window_handle(window), buffer, CLASS_NAME_CHARS);
    if (length == 0) return std::nullopt;
    return narrow(buffer, static_cast<std::size_t>(length));
  }

  std::optional<std::string> process_image_path(std::int64_t pid) override {
    OwnedHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (process.get() == nullptr) return std::nullopt;
    wchar_t buffer[IMAGE_PATH_CHARS];
    // In: the buffer's capacity. Out: the characters written, without the terminator, which is the
    // count narrow() needs.
    DWORD size = IMAGE_PATH_CHARS;
    if (!QueryFullProcessImageNameW(process.get(), 0, buffer, &size)) return std::nullopt;
    return narrow(buffer, size);
  }

  // Answers true only for a known edit class with the password style; no focus or an unreadable
  // class name counts as no password field.
  bool is_password_control(std::optional<WindowId> focus, WindowId) override {
    if (!focus) return false;
    const auto name = class_name(*focus);
    if (!name) return false;
    bool edit = false;
    for (auto candidate : EDIT_CLASSES)
      edit |= *name == candidate;
    // The low style bits mean different things to different classes, so ES_PASSWORD is tested only
    // once the class is known to be an edit control.
    if (!edit) return false;
    const LONG_PTR style = GetWindowLongPtrW(window_handle(*focus), GWL_STYLE);
    return (style & ES_PASSWORD) != 0;
  }

  ElevationProbe probe_elevation(std::int64_t pid) override {
    // A process that has just exited answers error 87 here: not elevated.
    OwnedHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (process.get() == nullptr) return denial_or_unknown();
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw_token)) return denial_or_unknown();
    OwnedHandle token(raw_token);
    // TokenElevation fills a TOKEN_ELEVATION, a structure of a single DWORD, so a plain DWORD can
    // receive it.
    DWORD elevated = 0;
    DWORD size = sizeof(elevated);
    if (!GetTokenInformation(token.get(), TokenElevation, &elevated, sizeof(elevated), &size)) {
      return ElevationProbe::UNKNOWN;
    }
    return elevated != 0 ? ElevationProbe::ELEVATED : ElevationProbe::NOT_ELEVATED;
  }

  std::int64_t own_pid() override { return GetCurrentProcessId(); }

  void bring_to_front(WindowId window) override {
    // One bare attempt; its result is read from the foreground afterwards.
    // AttachThreadInput is never used: a hung target would hang us with it.
    SetForegroundWindow(window_handle(window));
  }
};

}  // namespace

std::unique_ptr<WindowProbe> open_window_probe() {
  return std::make_unique<Win32WindowProbe>();
}

}  // namespace sorrelvox::platform
