#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorrelvox::platform {

// The system-wide keyboard and mouse hook: it sees every key and button edge
// of the session, may swallow the ones it is asked to, and reports liveness.
// Codes are the unified code space of the bindings: virtual-key codes for
// keys, 4096 + N - 1 for mouse button N.
//
// Thread rule: `install`, `pump`, `key_down` and `read_modifiers` run on the
// hook thread only (the thread that installed); `wake`, `request_reinstall`,
// `request_stop`, `tick_now` and `silence_for_test` may be called from any
// thread and never block.
// Failure form: `install` and `pump` answer the reason as text ("display
// lost", "SetWindowsHookExW failed, error 5"); nothing else throws.
//
// Windows: WH_KEYBOARD_LL and WH_MOUSE_LL with a GetMessageW pump; input
// carrying SELF_MARK passes untouched, ECHO_MARK proves life. X11: passive
// grabs in synchronous mode answered per edge with XAllowEvents, an active
// keyboard grab while capturing, and an XRecord observer on a second
// connection for everything else and for liveness.

// Modifier mask bits, as the bindings use them.
inline constexpr int HOOK_MOD_CTRL = 1;
inline constexpr int HOOK_MOD_ALT = 2;
inline constexpr int HOOK_MOD_SHIFT = 4;
inline constexpr int HOOK_MOD_WIN = 8;

// One key or button edge, before any decision.
struct HookEdge {
  std::int32_t code = 0;
  bool pressed = false;
  // The edge's own 32-bit millisecond time stamp (it wraps).
  std::uint32_t time_ms = 0;
};

// What the hook must be able to swallow right now. Windows sees everything
// anyway; X11 grabs exactly these.
struct HookPlan {
  struct Combo {
    std::int32_t code = 0;
    int mods = 0;
    // Whatever modifiers are held (a mouse binding without modifiers).
    bool any_mods = false;
    bool operator==(const Combo&) const = default;
  };
  std::vector<Combo> combos;
  // Esc, whatever is held (a dictation is in progress).
  bool esc = false;
  // Every key (hotkey capture is on).
  bool capture = false;
  bool operator==(const HookPlan&) const = default;
};

// What the backend calls on the hook thread.
class HookSink {
 public:
  virtual ~HookSink() = default;
  // One edge: true to swallow it. Runs inside the hook's time budget: no
  // lock, no I/O, no allocation beyond the one reported event. The backend
  // has already passed the program's own input on.
  virtual bool on_edge(const HookEdge& edge) noexcept = 0;
  // What to grab now; asked after install and after every wake().
  virtual HookPlan plan() = 0;
  // The plan last asked for is in force.
  virtual void plan_applied() {}
  // A grab the system refused (another client holds it); called once per
  // combination while it stays refused.
  virtual void grab_refused(const HookPlan::Combo& combo) = 0;
};

// The liveness words the watchdog reads from another thread.
struct HookSignals {
  // tick_now() of the latest event either hook saw, marked ones included.
  std::atomic<std::uint32_t> last_event_tick{0};
  // Set when the hook saw the watchdog's echo.
  std::atomic<bool> echo_seen{false};
  // Counted by the backend once each installation is in place, and once
  // each plan is in force: points a caller can wait for.
  std::atomic<std::uint64_t> installs{0};
  std::atomic<std::uint64_t> plans_applied{0};
};

class InputHookBackend {
 public:
  virtual ~InputHookBackend() = default;

  // Installs the hooks, feeding `sink` and `signals` from now on. nullopt on
  // success, else the reason. Both must outlive the backend's pump.
  virtual std::optional<std::string> install(HookSink& sink, HookSignals& signals) = 0;
  // Runs until request_stop(); reinstalls on request. nullopt after a stop,
  // else why the hook ended (the display went away, a reinstall failed).
  // Everything is released before it returns.
  virtual std::optional<std::string> pump() = 0;
  // Whether the key or button reads as held now.
  virtual bool key_down(std::int32_t code) = 0;
  // The modifier mask held now (Ctrl, Alt, Shift, Win).
  virtual int read_modifiers() noexcept = 0;

  // The snapshot changed: ask the sink for a new plan.
  virtual void wake() = 0;
  virtual void request_reinstall() = 0;
  virtual void request_stop() = 0;
  // Now on the clock of HookSignals::last_event_tick (GetTickCount on
  // Windows, monotonic milliseconds truncated to 32 bits elsewhere).
  virtual std::uint32_t tick_now() const noexcept = 0;
  // Tests only: the hook keeps running but sees nothing from now on, as
  // when the system removed it silently; a reinstall brings it back.
  virtual void silence_for_test() = 0;
};

// The program's own injected input that shares the hook's stream.
//
// Thread rule: any thread; calls are serialised inside.
// Failure form: every call is best effort and reports nothing; its effect is
// judged elsewhere (the echo by the hook, the button by whoever waits).
class HookInjector {
 public:
  virtual ~HookInjector() = default;
  // A one-pixel pointer move and back, marked as the watchdog's echo.
  virtual void send_echo() = 0;
  // A press and release of an unassigned key, marked as the program's own,
  // so a swallowed Win or Alt chord leaves no lone modifier behind.
  virtual void send_disguise() = 0;
  // Mouse 4 (number 4) or Mouse 5 (any other number); `marked` tags it as
  // the program's own, unmarked the hook sees it as a real edge.
  virtual void send_xbutton(int number, bool pressed, bool marked) = 0;
};

// The system's time of the last user input in the session, on the clock of
// InputHookBackend::tick_now (GetLastInputInfo on Windows, the XScreenSaver
// idle time on X11). 0 when it cannot be read.
//
// Thread rule: any one thread at a time (the driver's).
class LastInputClock {
 public:
  virtual ~LastInputClock() = default;
  virtual std::uint32_t last_input_tick() = 0;
};

// The desktop this process runs in. Each throws std::runtime_error when
// there is none (no display).
std::unique_ptr<InputHookBackend> open_input_hook();
std::unique_ptr<HookInjector> open_hook_injector();
std::unique_ptr<LastInputClock> open_last_input_clock();

}  // namespace sorrelvox::platform
