// The low-level keyboard and mouse hooks, their message pump, and the
// program's own marked input that shares their stream.

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/input.h"
#include "platform/input_hook.h"

namespace sorrelvox::platform {
namespace {

// Posted to the hook thread; handled by its own pump.
constexpr UINT WM_APP_REINSTALL = WM_APP + 66;  // 32834
// Takes the hooks out but leaves the pump running, so a later reinstall request can still put them
// back.
constexpr UINT WM_APP_SILENCE = WM_APP + 67;
// An unassigned virtual-key code: the disguise keystroke's partner key.
constexpr WORD VK_DISGUISE = 232;
// Both mouse codes lie above 254, the highest virtual key key_down() accepts, so they cannot
// collide with a key.
constexpr std::int32_t MOUSE4_CODE = 4099;
constexpr std::int32_t MOUSE5_CODE = 4100;

// The first half lets 32-bit builds pass, where the record is smaller.
static_assert(sizeof(void*) != 8 || sizeof(INPUT) == 40);

class Win32InputHook;

// Low-level hook procedures carry no context, and Windows calls them only
// on the thread that installed them: that thread's hook is found here.
thread_local Win32InputHook* installed_here = nullptr;

// A pair of hooks tied to one thread: install() and pump() must run on the same one, because the
// hooks, the message queue and installed_here belong to it. Other threads reach it through posted
// messages and atomics. The hook procedures hand key and button edges to the sink and record what
// they saw in the signals.
class Win32InputHook final : public InputHookBackend {
 public:
  ~Win32InputHook() override { unhook(); }

  std::optional<std::string> install(HookSink& sink, HookSignals& signals) override {
    sink_ = &sink;
    signals_ = &signals;
    // A thread gets its message queue on first use; make it now, so that a
    // request posted from now on is not lost.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    installed_here = this;
    // The release pairs with the acquire in post(): whoever sees the id also sees a thread whose
    // queue exists.
    thread_id_.store(GetCurrentThreadId(), std::memory_order_release);
    if (!hook()) {
      return "SetWindowsHookExW failed, error " + std::to_string(last_error_);
    }
    signals.installs.fetch_add(1, std::memory_order_release);
    return std::nullopt;
  }

  // Blocks until the pump ends. Only a failed reinstall returns a text; WM_QUIT and a GetMessageW
  // error both give nullopt. The thread has to keep fetching messages, because Windows calls
  // low-level hooks while it does so.
  std::optional<std::string> pump() override {
    std::optional<std::string> ended;
    MSG msg;
    if (stop_requested_.load(std::memory_order_acquire)) {
      unhook();
      return std::nullopt;
    }
    // 0 is WM_QUIT, -1 an error; other messages are neither translated nor
    // dispatched.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_APP_REINSTALL) {
        unhook();
        if (!hook()) {
          ended = "reinstall failed, error " + std::to_string(last_error_);
          break;
        }
        signals_->installs.fetch_add(1, std::memory_order_release);
      } else if (msg.message == WM_APP_SILENCE) {
        unhook();
        signals_->plans_applied.fetch_add(1, std::memory_order_release);
      }
    }
    unhook();
    // From here post() drops requests instead of sending them to an id the system may give to
    // another thread.
    thread_id_.store(0, std::memory_order_release);
    installed_here = nullptr;
    return ended;
  }

  // Accepts a virtual key or a mouse code: 4099 is looked up as VK_XBUTTON1, while 0, 255 or 5000
  // gives false.
  bool key_down(std::int32_t code) override {
    int vk = code;
    if (code == MOUSE4_CODE) vk = VK_XBUTTON1;
    if (code == MOUSE5_CODE) vk = VK_XBUTTON2;
    if (vk <= 0 || vk > 254) return false;
    // The high bit means down at this moment; the low bit, a press since an earlier call, is
    // masked out.
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
  }

  int read_modifiers() noexcept override {
    const auto down = [](int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; };
    int mods = 0;
    if (down(VK_CONTROL)) mods |= HOOK_MOD_CTRL;
    if (down(VK_MENU)) mods |= HOOK_MOD_ALT;
    if (down(VK_SHIFT)) mods |= HOOK_MOD_SHIFT;
    // Ctrl, Alt and Shift have a code that covers both sides; the Win keys do not, so each is
    // asked for.
    if (down(VK_LWIN) || down(VK_RWIN)) mods |= HOOK_MOD_WIN;
    return mods;
  }

  // The hooks see every edge whatever is bound: nothing to regrab.
  void wake() override {
    // signals_ is null until install() has run.
    if (signals_ != nullptr) signals_->plans_applied.fetch_add(1, std::memory_order_release);
  }

  void request_reinstall() override { post(WM_APP_REINSTALL); }

  void request_stop() override {
    // The flag covers a stop that comes before the thread id is set, when post() sends nothing;
    // the message wakes a pump already blocked in GetMessageW.
    stop_requested_.store(true, std::memory_order_release);
    post(WM_QUIT);
  }

  // Milliseconds since the system started, in 32 bits, wrapping after about 49.7 days. Ages should
  // be taken by unsigned subtraction, which stays right across one wrap.
  std::uint32_t tick_now() const noexcept override { return GetTickCount(); }

  void silence_for_test() override { post(WM_APP_SILENCE); }

 private:
  void post(UINT message) {
    const DWORD id = thread_id_.load(std::memory_order_acquire);
    if (id != 0) PostThreadMessageW(id, message, 0, 0);
  }

  // Installs both hooks or neither: if one fails, the other is removed again.
  bool hook() {
    HMODULE module = GetModuleHandleW(nullptr);
    mouse_ = SetWindowsHookExW(WH_MOUSE_LL, &Win32InputHook::mouse_proc, module, 0);
    if (mouse_ == nullptr) last_error_ = GetLastError();
    keyboard_ = SetWindowsHookExW(WH_KEYBOARD_LL, &Win32InputHook::keyboard_proc, module, 0);
    // Keeps the first failure: the keyboard's error is stored only when the mouse hook succeeded.
    if (keyboard_ == nullptr && mouse_ != nullptr) last_error_ = GetLastError();
    if (mouse_ == nullptr || keyboard_ == nullptr) {
      unhook();
      return false;
    }
    return true;
  }

  void unhook() {
    if (mouse_ != nullptr) UnhookWindowsHookEx(mouse_);
    if (keyboard_ != nullptr) UnhookWindowsHookEx(keyboard_);
    mouse_ = keyboard_ = nullptr;
  }

  static LRESULT CALLBACK mouse_proc(int n_code, WPARAM w_param, LPARAM l_param) {
    Win32InputHook* self = installed_here;
    if (n_code < 0 || self == nullptr) return CallNextHookEx(nullptr, n_code, w_param, l_param);
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(l_param);
    // Stamped before the marks are checked, so the program's own marked input moves this tick as
    // well.
    self->signals_->last_event_tick.store(info->time, std::memory_order_relaxed);
    // The echo shows that injected input still reaches this hook. It is noted and passed on, never
    // reported as an edge.
    if (info->dwExtraInfo == ECHO_MARK) {
      self->signals_->echo_seen.store(true, std::memory_order_release);
      return CallNextHookEx(nullptr, n_code, w_param, l_param);
    }
    // Marked input skips the sink, or the program would react to its own events.
    if (info->dwExtraInfo == SELF_MARK) return CallNextHookEx(nullptr, n_code, w_param, l_param);
    if (w_param == WM_XBUTTONDOWN || w_param == WM_XBUTTONUP) {
      // The button number is the high word; the low word is reserved.
      const std::uint32_t number = (info->mouseData >> 16) & 0xFFFFu;
      if (number == XBUTTON1 || number == XBUTTON2) {
        // For example, mouseData 0x00020000 gives number 2, which is XBUTTON2, and the edge
        // carries 4100.
        const HookEdge edge{number == XBUTTON1 ? MOUSE4_CODE : MOUSE5_CODE,
                            w_param == WM_XBUTTONDOWN, info->time};
        // A nonzero return swallows the event, so the sink's answer decides whether other programs
        // see the button.
        if (self->sink_->on_edge(edge)) return 1;
      }
    }
    return CallNextHookEx(nullptr, n_code, w_param, l_param);
  }

  static LRESULT CALLBACK keyboard_proc(int n_code, WPARAM w_param, LPARAM l_param) {
    Win32InputHook* self = installed_here;
    if (n_code < 0 || self == nullptr) return CallNextHookEx(nullptr, n_code, w_param, l_param);
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(l_param);
    self->signals_->last_event_tick.store(info->time, std::memory_order_relaxed);
    if (info->dwExtraInfo == SELF_MARK) return CallNextHookEx(nullptr, n_code, w_param, l_param);
    bool pressed = false;
    // Keys pressed while Alt is held come as the WM_SYS messages. A held key repeats its down
    // message, so the sink can get several pressed edges before one release.
    if (w_param == WM_KEYDOWN || w_param == WM_SYSKEYDOWN) {
      pressed = true;
    } else if (w_param != WM_KEYUP && w_param != WM_SYSKEYUP) {
      return CallNextHookEx(nullptr, n_code, w_param, l_param);
    }
    const HookEdge edge{static_cast<std::int32_t>(info->vkCode), pressed, info->time};
    if (self->sink_->on_edge(edge)) return 1;
    return CallNextHookEx(nullptr, n_code, w_param, l_param);
  }

  // Both are borrowed from install() and used by the hook procedures without a null check, so they
  // must outlive the hooks.
  HookSink* sink_ = nullptr;
  HookSignals* signals_ = nullptr;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> stop_requested_{false};
  // Hook handles are pointer-sized; never narrowed.
  HHOOK mouse_ = nullptr;
  HHOOK keyboard_ = nullptr;
  DWORD last_error_ = 0;
};

class Win32HookInjector final : public HookInjector {
 public:
  // Sends one step right and one step left in a single call, so no other input falls between them.
  void send_echo() override {
    INPUT inputs[2] = {};
    for (int i = 0; i < 2; ++i) {
      inputs[i].type = INPUT_MOUSE;
      // A zero move is dropped silently while SendInput reports success.
      inputs[i].mi.dx = i == 0 ? 1 : -1;
      inputs[i].mi.dy = 0;
      inputs[i].mi.mouseData = 0;
      inputs[i].mi.dwFlags = MOUSEEVENTF_MOVE;
      inputs[i].mi.time = 0;
      inputs[i].mi.dwExtraInfo = static_cast<ULONG_PTR>(ECHO_MARK);
    }
    SendInput(2, inputs, sizeof(INPUT));
  }

  // Press and release carry SELF_MARK, so keyboard_proc() passes them on without an edge.
  void send_disguise() override {
    INPUT inputs[2] = {};
    for (int i = 0; i < 2; ++i) {
      inputs[i].type = INPUT_KEYBOARD;
      inputs[i].ki.wVk = VK_DISGUISE;
      inputs[i].ki.wScan = 0;
      inputs[i].ki.dwFlags = i == 0 ? 0 : KEYEVENTF_KEYUP;
      inputs[i].ki.time = 0;
      inputs[i].ki.dwExtraInfo = static_cast<ULONG_PTR>(SELF_MARK);
    }
    SendInput(2, inputs, sizeof(INPUT));
  }

  void send_xbutton(int number, bool pressed, bool marked) override {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = 0;
    input.mi.dy = 0;
    // Only 4 selects the first side button; other numbers select the second.
    input.mi.mouseData = number == 4 ? XBUTTON1 : XBUTTON2;
    input.mi.dwFlags = pressed ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
    input.mi.time = 0;
    // Without the mark, mouse_proc() treats the event like a real button and offers it to the
    // sink.
    input.mi.dwExtraInfo = marked ? static_cast<ULONG_PTR>(SELF_MARK) : 0;
    SendInput(1, &input, sizeof(INPUT));
  }
};

class Win32LastInputClock final : public LastInputClock {
 public:
  std::uint32_t last_input_tick() override {
    LASTINPUTINFO info{};
    info.cbSize = sizeof(info);
    // A failed call gives 0, which a caller cannot tell from a real tick of 0.
    if (!GetLastInputInfo(&info)) return 0;
    return info.dwTime;
  }
};

}  // namespace

std::unique_ptr<InputHookBackend> open_input_hook() {
  return std::make_unique<Win32InputHook>();
}

std::unique_ptr<HookInjector> open_hook_injector() {
  return std::make_unique<Win32HookInjector>();
}

std::unique_ptr<LastInputClock> open_last_input_clock() {
  return std::make_unique<Win32LastInputClock>();
}

}  // namespace sorrelvox::platform
