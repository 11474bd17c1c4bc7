// A new binding captured live on a private Xvfb: the real hook thread, the
// driver on its own thread, the capture service, config.json on disk, and a
// focused window that must see none of it.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/driver/driver.h"
#include "core/hooks/binding_wire.h"
#include "core/hooks/hook_thread.h"
#include "core/hotkeys/captured_binding.h"
#include "core/hotkeys/hotkey_capture.h"
#include "core/store/config.h"
#include "platform/linux/x11_hook.h"
#include "support/common/temp_dir.h"
#include "support/x11/event_window.h"
#include "support/x11/test_desktop.h"

namespace sorrelvox {
namespace {

using namespace std::chrono_literals;
using x11test::EventWindow;

constexpr auto TIMEOUT = 10s;

template <typename Pred>
bool eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Whatever crosses a thread, with a wait.
template <typename T>
class Inbox {
 public:
  void add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    arrived_.notify_all();
  }
  std::vector<T> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, TIMEOUT, [&] { return items_.size() >= count; });
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<T> items_;
};

TEST(HotkeyCaptureX11, CtrlAltKCapturedLiveIsStoredAndWorksAtOnce) {
  x11test::TestDesktop::get();
  EventWindow window;
  window.settle();
  test::TempDir folder;
  const auto config_path = folder / "config.json";
  Config config;

  Inbox<ipc::Message> frames;
  Inbox<Action> actions;
  std::unique_ptr<HookThread> hooks;
  std::unique_ptr<HotkeyCapture> capture;

  DriverDeps deps;
  deps.bindings = share_table(table_from_wire(config.bindings));
  deps.set_hook_snapshot = [&](std::shared_ptr<const HookSnapshot> s) { hooks->set_snapshot(s); };
  deps.on_action = [&](Action action) { actions.add(action); };
  deps.on_capture = [&](EdgeEvent kind, KeyCode code, int mods) {
    capture->on_capture_event(kind, code, mods);
  };
  Driver driver(std::move(deps));

  auto first = std::make_shared<HookSnapshot>();
  first->table = share_table(table_from_wire(config.bindings));
  hooks = std::make_unique<HookThread>(
      HookThread::Deps{.backend = std::make_unique<platform::x11::X11InputHook>(),
                       .on_event = driver.hook_adapter(),
                       .first = first});
  capture = std::make_unique<HotkeyCapture>(HotkeyCapture::Deps{
      .post_job = [&](std::function<void()> fn) { driver.post_job(std::move(fn)); },
      .schedule_at = [&](std::int64_t at,
                         std::function<void()> fn) { driver.scheduler().at(at, std::move(fn)); },
      .now_ms = [&] { return driver.deps().now_ms(); },
      .begin_capture = [&] { driver.set_capture_mode(true); },
      .end_capture = [&] { driver.set_capture_mode(false); },
      .apply_binding =
          [&](Action action, std::optional<int> slot, const Binding& binding) {
            return apply_captured_binding(
                config, [&](Config& c) { save_config(config_path, c); },
                [&](std::shared_ptr<const BindingTable> t) { driver.set_bindings(t); }, action,
                slot, binding);
          },
      .send =
          [&](const ipc::Message& m) {
            frames.add(m);
            return true;
          }});
  hooks->start();
  ASSERT_TRUE(hooks->wait_ready(TIMEOUT));
  ASSERT_FALSE(hooks->install_failed());
  std::thread driver_thread([&] { driver.run(); });
  // However the test ends, the driver stops before its parts go.
  struct Stop {
    Driver& driver;
    std::thread& thread;
    ~Stop() {
      driver.post(ev::Exit{});
      thread.join();
    }
  } stop{driver, driver_thread};

  // Listen for the toggle action's next binding.
  capture->start(1, "toggle");
  ASSERT_EQ(frames.wait_for(1).at(0), ipc::reply(1));
  const auto listening = hooks->generation();
  ASSERT_TRUE(eventually([&] { return hooks->applied_generation() >= listening; }));
  ASSERT_TRUE(hooks->snapshot()->capture);

  const auto chord = [&] {
    window.key(XK_Control_L, true);
    window.key(XK_Alt_L, true);
    window.tap(XK_k);
    window.key(XK_Alt_L, false);
    window.key(XK_Control_L, false);
  };
  chord();
  const auto sent = frames.wait_for(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["binding"], "ctrl+alt+k");
  EXPECT_EQ(sent[1]["display"], "Ctrl + Alt + K");
  EXPECT_EQ(sent[1]["bindings"], ipc::Message::array({"ctrl+alt+t", "ctrl+alt+k"}));
  // Nothing of the captured chord reached the window, releases included
  // (the keyboard is given back once the capture ended and every key is up).
  const auto rebound = hooks->generation();
  ASSERT_TRUE(eventually([&] { return hooks->applied_generation() >= rebound; }));
  EXPECT_EQ(window.settle(), std::vector<EventWindow::Received>{});

  // Stored in config.json.
  std::ifstream file(config_path);
  const auto stored = nlohmann::json::parse(file);
  EXPECT_EQ(stored["bindings"]["toggle"], nlohmann::json::array({"ctrl+alt+t", "ctrl+alt+k"}));

  // And working at once: swallowed and reported as the toggle action.
  EXPECT_FALSE(hooks->snapshot()->capture);
  chord();
  // Only the modifiers, which are nobody's binding, reach the window now.
  const unsigned ctrl = window.keycode(XK_Control_L);
  const unsigned alt = window.keycode(XK_Alt_L);
  EXPECT_EQ(window.settle(),
            (std::vector<EventWindow::Received>{
                {true, true, ctrl}, {true, true, alt}, {true, false, alt}, {true, false, ctrl}}));
  EXPECT_EQ(actions.wait_for(1), std::vector<Action>{Action::TOGGLE});

  hooks->stop();
}

}  // namespace
}  // namespace sorrelvox
