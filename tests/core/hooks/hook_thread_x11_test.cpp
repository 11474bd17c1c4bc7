// The hook thread on a real X server: a private Xvfb, XTest input as a
// user's keyboard and mouse would send it, and a real window holding the
// focus that records what reaches it.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/hooks/binding_wire.h"
#include "core/hooks/hook_thread.h"
#include "core/hooks/watchdog.h"
#include "platform/linux/x11_hook.h"
#include "support/x11/event_window.h"
#include "support/x11/test_desktop.h"

namespace sorrelvox {
namespace {

using namespace std::chrono_literals;
using x11test::EventWindow;
using Received = EventWindow::Received;

constexpr auto TIMEOUT = 10s;

// What the driver's adapter would have been handed.
class Reports {
 public:
  void add(const EdgeDecision& decision) {
    std::lock_guard lock(mutex_);
    items_.push_back(decision);
    arrived_.notify_all();
  }
  // Waits until `count` reports came, then hands them over and forgets them.
  std::vector<EdgeDecision> take(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, TIMEOUT, [&] { return items_.size() >= count; });
    return std::exchange(items_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<EdgeDecision> items_;
};

std::shared_ptr<const HookSnapshot> snapshot_of(const char* ptt, bool suppress = true,
                                                bool recording = false, bool capture = false) {
  BindingTable::PerAction actions{};
  actions[index_of(Action::PTT)] = {*parse_binding(ptt), *parse_binding("mouse4")};
  actions[index_of(Action::TOGGLE)] = {*parse_binding("ctrl+alt+t")};
  auto snapshot = std::make_shared<HookSnapshot>();
  snapshot->table = share_table(BindingTable(actions));
  snapshot->suppress = suppress;
  snapshot->recording = recording;
  snapshot->capture = capture;
  return snapshot;
}

template <typename Pred>
bool eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class HookThreadX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    x11test::TestDesktop::get();
    window_ = std::make_unique<EventWindow>();
    // The desktop's first synthetic key switches its keymap; get that done
    // before the hook is there.
    window_->settle();
    start(snapshot_of("ctrl+alt+d"));
  }

  void start(std::shared_ptr<const HookSnapshot> first) {
    hooks_ = std::make_unique<HookThread>(
        HookThread::Deps{.backend = std::make_unique<platform::x11::X11InputHook>(),
                         .on_event = [this](const EdgeDecision& d) { reports_.add(d); },
                         .first = std::move(first)});
    hooks_->start();
    ASSERT_TRUE(hooks_->wait_ready(TIMEOUT));
    ASSERT_FALSE(hooks_->install_failed()) << *hooks_->install_failed();
  }

  void publish(std::shared_ptr<const HookSnapshot> snapshot) {
    const auto generation = hooks_->set_snapshot(std::move(snapshot));
    ASSERT_TRUE(eventually([&] { return hooks_->applied_generation() >= generation; }));
  }

  void chord(unsigned long key, bool pressed) {
    if (pressed) {
      window_->key(XK_Control_L, true);
      window_->key(XK_Alt_L, true);
      window_->key(key, true);
    } else {
      window_->key(key, false);
      window_->key(XK_Alt_L, false);
      window_->key(XK_Control_L, false);
    }
  }

  // What reached the window, without the modifier keys of a chord.
  std::vector<Received> window_saw() {
    std::vector<Received> seen;
    const unsigned ctrl = window_->keycode(XK_Control_L);
    const unsigned alt = window_->keycode(XK_Alt_L);
    for (const Received& r : window_->settle()) {
      if (r.key && (r.detail == ctrl || r.detail == alt)) continue;
      seen.push_back(r);
    }
    return seen;
  }

  Received key_edge(unsigned long keysym, bool pressed) {
    return {true, pressed, window_->keycode(keysym)};
  }

  static std::vector<EdgeEvent> kinds(const std::vector<EdgeDecision>& reports) {
    std::vector<EdgeEvent> out;
    for (const auto& d : reports)
      out.push_back(*d.event);
    return out;
  }

  Reports reports_;
  std::unique_ptr<EventWindow> window_;
  std::unique_ptr<HookThread> hooks_;
};

TEST_F(HookThreadX11, BoundChordAndMouse4AreSwallowedAndReported) {
  chord(XK_d, true);
  chord(XK_d, false);
  window_->button(8, true);
  window_->button(8, false);
  EXPECT_EQ(window_saw(), std::vector<Received>{});
  const auto reports = reports_.take(4);
  ASSERT_EQ(kinds(reports), (std::vector<EdgeEvent>{EdgeEvent::PRESS, EdgeEvent::RELEASE,
                                                    EdgeEvent::PRESS, EdgeEvent::RELEASE}));
  for (const auto& d : reports)
    EXPECT_EQ(d.action, Action::PTT);
  EXPECT_EQ(reports[0].mods, MOD_CTRL | MOD_ALT);
  EXPECT_EQ(reports[2].code, 4099);
}

TEST_F(HookThreadX11, WhatIsNotSwallowedReachesTheWindow) {
  struct Case {
    const char* name;
    bool suppress;
    bool recording;
  };
  // An unbound key, the ptt chord with suppression off, a single Esc while
  // recording (grabbed, then replayed) and while idle (only observed).
  window_->tap(XK_q);
  EXPECT_EQ(window_saw(), (std::vector<Received>{key_edge(XK_q, true), key_edge(XK_q, false)}));
  EXPECT_TRUE(reports_.take(0).empty());

  publish(snapshot_of("ctrl+alt+d", /*suppress=*/false));
  chord(XK_d, true);
  chord(XK_d, false);
  EXPECT_EQ(window_saw(), (std::vector<Received>{key_edge(XK_d, true), key_edge(XK_d, false)}));
  EXPECT_EQ(kinds(reports_.take(2)),
            (std::vector<EdgeEvent>{EdgeEvent::PRESS, EdgeEvent::RELEASE}));

  for (bool recording : {true, false}) {
    SCOPED_TRACE(recording ? "recording" : "idle");
    publish(snapshot_of("ctrl+alt+d", true, recording));
    window_->tap(XK_Escape);
    EXPECT_EQ(window_saw(),
              (std::vector<Received>{key_edge(XK_Escape, true), key_edge(XK_Escape, false)}));
    EXPECT_EQ(kinds(reports_.take(1)), std::vector<EdgeEvent>{EdgeEvent::ESC});
    // Keep the next single Esc out of this one's double-Esc window.
    window_->tap(XK_q);
    window_saw();
    hooks_->stop();
    start(snapshot_of("ctrl+alt+d"));
  }
}

TEST_F(HookThreadX11, SecondEscOfADoubleEscWhileRecordingIsSwallowedWithItsRelease) {
  publish(snapshot_of("ctrl+alt+d", true, /*recording=*/true));
  window_->tap(XK_Escape);
  window_->tap(XK_Escape);
  EXPECT_EQ(window_saw(),
            (std::vector<Received>{key_edge(XK_Escape, true), key_edge(XK_Escape, false)}));
  EXPECT_EQ(kinds(reports_.take(2)),
            (std::vector<EdgeEvent>{EdgeEvent::ESC, EdgeEvent::DOUBLE_ESC}));
}

TEST_F(HookThreadX11, LockKeysDoNotBreakTheBinding) {
  for (unsigned long lock : {XK_Num_Lock, XK_Caps_Lock}) {
    window_->tap(lock);  // on
    chord(XK_d, true);
    chord(XK_d, false);
    window_->tap(lock);  // off again
    const auto seen = window_saw();
    const Received lock_down = key_edge(lock, true);
    const Received lock_up = key_edge(lock, false);
    EXPECT_EQ(seen, (std::vector<Received>{lock_down, lock_up, lock_down, lock_up}));
    EXPECT_EQ(kinds(reports_.take(2)),
              (std::vector<EdgeEvent>{EdgeEvent::PRESS, EdgeEvent::RELEASE}));
  }
}

TEST_F(HookThreadX11, AKeyHeldAcrossAReinstallOrASuppressionChangeStaysPaired) {
  // Swallowed press, reinstall, release: the release is swallowed and
  // reported too.
  chord(XK_d, true);
  ASSERT_EQ(kinds(reports_.take(1)), std::vector<EdgeEvent>{EdgeEvent::PRESS});
  const auto installs = hooks_->installs();
  hooks_->request_reinstall();
  ASSERT_TRUE(eventually([&] { return hooks_->installs() > installs; }));
  chord(XK_d, false);
  EXPECT_EQ(window_saw(), std::vector<Received>{});
  EXPECT_EQ(kinds(reports_.take(1)), std::vector<EdgeEvent>{EdgeEvent::RELEASE});

  // Passed press, suppression turned on, release: the release passes.
  // (Each change waits until the press was judged: a press is judged under
  // whatever snapshot is current when it comes up.)
  publish(snapshot_of("ctrl+alt+d", /*suppress=*/false));
  window_->button(8, true);
  ASSERT_EQ(kinds(reports_.take(1)), std::vector<EdgeEvent>{EdgeEvent::PRESS});
  publish(snapshot_of("ctrl+alt+d", /*suppress=*/true));
  window_->button(8, false);
  EXPECT_EQ(window_saw(), (std::vector<Received>{{false, true, 8}, {false, false, 8}}));
  EXPECT_EQ(kinds(reports_.take(1)), std::vector<EdgeEvent>{EdgeEvent::RELEASE});

  // Swallowed press, suppression turned off, release: still swallowed.
  window_->button(8, true);
  ASSERT_EQ(kinds(reports_.take(1)), std::vector<EdgeEvent>{EdgeEvent::PRESS});
  publish(snapshot_of("ctrl+alt+d", /*suppress=*/false));
  window_->button(8, false);
  EXPECT_EQ(window_saw(), std::vector<Received>{});
  EXPECT_EQ(kinds(reports_.take(1)), std::vector<EdgeEvent>{EdgeEvent::RELEASE});
}

TEST_F(HookThreadX11, StopReleasesEveryGrab) {
  ASSERT_TRUE(hooks_->stop());
  chord(XK_d, true);
  chord(XK_d, false);
  window_->button(8, true);
  window_->button(8, false);
  EXPECT_EQ(window_saw(),
            (std::vector<Received>{
                key_edge(XK_d, true), key_edge(XK_d, false), {false, true, 8}, {false, false, 8}}));
}

// The hook as the watchdog sees it, but as if its last event were a second
// older: the divergence that sends the echo, without waiting for it.
class Lagging final : public HookLiveness {
 public:
  explicit Lagging(HookThread& hook) : hook_(hook) {}
  std::uint32_t last_event_tick() const noexcept override { return hook_.last_event_tick() - 1000; }
  void clear_echo() noexcept override { hook_.clear_echo(); }
  bool wait_echo(std::chrono::milliseconds timeout) noexcept override {
    return hook_.wait_echo(timeout);
  }
  void note_probe_sent() noexcept override { hook_.note_probe_sent(); }

 private:
  HookThread& hook_;
};

TEST_F(HookThreadX11, WatchdogFindsASilencedHookAndTheReinstallBringsItBack) {
  platform::x11::X11LastInputClock last_input;
  platform::x11::X11HookInjector injector;
  Lagging lagging(*hooks_);
  const auto watchdog = [&](std::chrono::milliseconds echo_timeout) {
    return HookWatchdog(lagging, {.last_input_tick = [&] { return last_input.last_input_tick(); },
                                  .send_echo = [&] { injector.send_echo(); },
                                  .out_of_reach = [] { return false; },
                                  .echo_timeout = echo_timeout});
  };
  // Healthy: the hook sees its echo.
  window_->tap(XK_q);
  window_saw();
  EXPECT_EQ(watchdog(TIMEOUT).probe(), ProbeResult::ALIVE);

  // Deaf: the user types, the hook hears neither that nor the echo.
  const auto before = hooks_->plans_applied();
  hooks_->silence_for_test();
  ASSERT_TRUE(eventually([&] { return hooks_->plans_applied() > before; }));
  chord(XK_d, true);
  chord(XK_d, false);
  EXPECT_EQ(window_saw(), (std::vector<Received>{key_edge(XK_d, true), key_edge(XK_d, false)}));
  EXPECT_EQ(watchdog(ECHO_TIMEOUT).probe(), ProbeResult::DEAD);

  // What the machine answers to HookDied: a reinstall, after which the
  // binding works again and the echo is seen.
  const auto installs = hooks_->installs();
  hooks_->request_reinstall();
  ASSERT_TRUE(eventually([&] { return hooks_->installs() > installs; }));
  chord(XK_d, true);
  chord(XK_d, false);
  EXPECT_EQ(window_saw(), std::vector<Received>{});
  EXPECT_EQ(kinds(reports_.take(2)),
            (std::vector<EdgeEvent>{EdgeEvent::PRESS, EdgeEvent::RELEASE}));
  EXPECT_EQ(watchdog(TIMEOUT).probe(), ProbeResult::ALIVE);
}

TEST_F(HookThreadX11, TheProgramsOwnInputPassesWithoutADecision) {
  // Mouse 4 is bound and swallowed, but the program's own marked press of
  // it passes on to the window.
  platform::x11::X11HookInjector injector;
  injector.send_xbutton(4, true, true);
  injector.send_xbutton(4, false, true);
  EXPECT_EQ(window_saw(), (std::vector<Received>{{false, true, 8}, {false, false, 8}}));
  EXPECT_TRUE(reports_.take(0).empty());
  // Unmarked, the hook takes it as a real button.
  injector.send_xbutton(4, true, false);
  injector.send_xbutton(4, false, false);
  EXPECT_EQ(window_saw(), std::vector<Received>{});
  EXPECT_EQ(kinds(reports_.take(2)),
            (std::vector<EdgeEvent>{EdgeEvent::PRESS, EdgeEvent::RELEASE}));
}

}  // namespace
}  // namespace sorrelvox
