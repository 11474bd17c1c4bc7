#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_hook.h"
#include "platform/own_input.h"

namespace sorrelvox::platform::x11 {

class Connection;

// The ledger codes of the program's own pointer input (X keycodes stop at
// 255, so these never meet a key's notes).
inline constexpr std::uint32_t LEDGER_ECHO_MOTION = 0x1000;
inline constexpr std::uint32_t LEDGER_BUTTON_BASE = 0x2000;

// The X11 hook. Two connections, both used by the hook thread only: the
// control connection holds the passive grabs (GrabModeSync, so a bound press
// freezes the device until XAllowEvents answers: Replay passes it on, Async
// swallows it and, with it, its release), the active keyboard grab while
// capturing, XQueryKeymap, and the XRecord context; the data connection
// receives the recorded device events, which carry everything the grabs do
// not (an unbound key, the ptt key while suppression is off, a single Esc)
// and prove the hook alive.
//
// Every edge reaches the sink once, in the server's order: the record is
// complete, so it sets the order; a grabbed edge is answered when its
// recorded twin comes up (or alone, after GRAB_WAIT_MS, when the record
// misses it).
class X11InputHook final : public InputHookBackend {
 public:
  // How long a frozen edge waits for its recorded twin.
  static constexpr std::int64_t GRAB_WAIT_MS = 30;

  explicit X11InputHook(std::string display_name = {}, OwnInputLedger& ledger = own_input_ledger());
  ~X11InputHook() override;

  std::optional<std::string> install(HookSink& sink, HookSignals& signals) override;
  std::optional<std::string> pump() override;
  bool key_down(std::int32_t code) override;
  int read_modifiers() noexcept override;
  void wake() override;
  void request_reinstall() override;
  void request_stop() override;
  std::uint32_t tick_now() const noexcept override;
  void silence_for_test() override;

 private:
  struct Raw {
    int type = 0;  // KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify
    unsigned detail = 0;
    std::uint32_t time = 0;
    std::int64_t arrived_ms = 0;
  };
  struct Grab {
    bool button = false;
    unsigned detail = 0;
    unsigned modifiers = 0;
    bool operator==(const Grab&) const = default;
  };
  template <std::size_t N>
  struct Ring {
    std::array<Raw, N> items{};
    std::size_t head = 0;
    std::size_t count = 0;
    bool push(const Raw& raw) noexcept;
    Raw& at(std::size_t i) noexcept { return items[(head + i) % N]; }
    void erase(std::size_t i) noexcept;
    void clear() noexcept { head = count = 0; }
  };

  static void on_record(XPointer self, XRecordInterceptData* data);

  std::optional<std::string> open_record();
  void close_record();
  void load_keymap();
  void regrab(bool force);
  void ungrab_all();
  void ungrab(const Grab& grab);
  void try_keyboard_grab();
  void plan_in_force();
  bool poll_once();
  void read_control();
  void process();
  void answer(const Raw& raw, bool grabbed);
  bool decide(const Raw& raw) noexcept;
  unsigned x_modifiers(int mods) const noexcept;
  bool alive() const noexcept;
  void seed_held_keys() noexcept;
  bool reaches_us(const Raw& raw) const noexcept;
  void remember_handled(const Raw& raw) noexcept;
  bool handled_before(const Raw& raw) noexcept;

  std::string display_name_;
  OwnInputLedger& ledger_;
  HookSink* sink_ = nullptr;
  HookSignals* signals_ = nullptr;
  std::unique_ptr<Connection> control_;
  std::unique_ptr<Connection> data_;
  XRecordContext context_ = 0;
  bool record_supported_ = false;
  int wake_fd_ = -1;
  std::atomic<bool> wake_pending_{false};
  std::atomic<bool> reinstall_pending_{false};
  std::atomic<bool> stop_pending_{false};
  std::atomic<bool> silence_pending_{false};
  bool silenced_ = false;

  // Keymap: virtual key per X keycode, modifier bit per X keycode, X
  // keycodes per virtual key.
  std::array<std::uint16_t, 256> vk_of_keycode_{};
  std::array<std::uint8_t, 256> mod_of_keycode_{};
  std::array<std::vector<unsigned char>, 256> keycodes_of_vk_{};
  // Keys held as of the edge being judged.
  std::array<bool, 256> held_keys_{};
  unsigned alt_mask_ = Mod1Mask;
  unsigned win_mask_ = Mod4Mask;
  unsigned numlock_mask_ = Mod2Mask;

  std::optional<HookPlan> plan_;
  std::vector<Grab> grabs_;
  std::vector<HookPlan::Combo> refused_;
  bool keyboard_grabbed_ = false;
  // The key or button whose swallowed press holds the device's grab until
  // it comes up; 0 when none.
  unsigned keyboard_grab_holder_ = 0;
  unsigned pointer_grab_holder_ = 0;
  // An answer thawed a device since the last round trip.
  bool thawed_ = false;
  bool keyboard_grab_wanted_ = false;
  // A plan is applied but waits for the keyboard to follow it.
  bool plan_pending_ = false;

  Ring<256> recorded_;
  Ring<64> grabbed_;
  Ring<32> handled_;
};

// Echo and X-button input through XTest, noted in the own-input ledger so
// the hook recognises it.
class X11HookInjector final : public HookInjector {
 public:
  explicit X11HookInjector(std::string display_name = {},
                           OwnInputLedger& ledger = own_input_ledger());
  ~X11HookInjector() override;
  void send_echo() override;
  // X has no lone-modifier action of its own to disguise: nothing is sent.
  void send_disguise() override {}
  void send_xbutton(int number, bool pressed, bool marked) override;

 private:
  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
  OwnInputLedger& ledger_;
};

// The XScreenSaver extension's idle time, turned into the tick of the last
// input.
class X11LastInputClock final : public LastInputClock {
 public:
  explicit X11LastInputClock(std::string display_name = {});
  ~X11LastInputClock() override;
  std::uint32_t last_input_tick() override;

 private:
  std::unique_ptr<Connection> conn_;
  bool supported_ = false;
};

// Monotonic milliseconds truncated to 32 bits: the tick of the hook's clock.
std::uint32_t x11_tick_now() noexcept;

}  // namespace sorrelvox::platform::x11
