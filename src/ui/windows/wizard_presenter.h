#pragma once

// The first-run wizard's behaviour apart from its widgets: seven steps moved
// by Back, Next and Finish, the microphone probe, the languages, the
// dictation button, the live test that waits for a real dictation, and the
// end that marks the wizard done. Only Finish sets `wizard_done`: any other
// way out leaves the configuration as it was.
//
// Thread rule: GUI thread only; the poll timer and the state seat both run
// on it. Failure form: nothing throws for any reply; a failed reply changes
// nothing on screen or ends as its line.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/message.h"
#include "ui/refresh_timer.h"
#include "ui/seat.h"
#include "ui/window_link.h"

namespace sorrelvox::ui {

inline constexpr int STEP_COUNT = 7;
inline constexpr int LAST_STEP = STEP_COUNT - 1;
inline constexpr int LIVE_TEST_POLL_MS = 2500;
inline constexpr std::size_t TEST_TEXT_CHARS = 200;
inline constexpr const char* STEP_TITLES[STEP_COUNT] = {
    "wizard.mic.title", "wizard.language.title", "wizard.hotkey.title", "wizard.driver.title",
    "wizard.stt.title", "wizard.key.title",      "wizard.test.title"};

// What a rebuild of the window carries over.
struct WizardState {
  std::string mic_line;
  bool mic_denied = false;
  bool driver_done = false;
  bool has_key = false;
  bool tested = false;
  bool operator==(const WizardState&) const = default;
};

class WizardView {
 public:
  virtual ~WizardView() = default;
  virtual void show_step(int step, const std::string& title, const std::string& counter,
                         bool back_enabled, const std::string& next_label) = 0;
  virtual void set_mic_line(const std::string& text) = 0;
  virtual void set_mic_test_enabled(bool enabled) = 0;
  virtual void set_privacy_visible(bool visible) = 0;
  virtual void set_dictation_language(int index) = 0;
  // Both program language choices, the header's and the second step's.
  virtual void set_program_language(int index) = 0;
  virtual void set_hotkey_lines(const std::string& primary, const std::string& fallback) = 0;
  virtual void set_test_body(const std::string& text) = 0;
  virtual void set_test_status(const std::string& text) = 0;
  virtual void set_key_stored_note(const std::string& text) = 0;
  virtual void set_autostart(bool checked, bool enabled) = 0;
  virtual void relayout() = 0;
  // Modal: the capture dialog for `ptt` at `slot`.
  virtual void run_capture(int slot) = 0;
  // The closing message box.
  virtual void show_done(const std::string& body) = 0;
  virtual void open_privacy_settings() = 0;
  // Destroys the window (the presenter with it, later).
  virtual void close_window() = 0;
  // Builds a new wizard on `step` with `state`, shows and raises it, then
  // destroys this one.
  virtual void rebuild(int step, const WizardState& state) = 0;
};

class WizardPresenter {
 public:
  struct Clock {
    std::function<std::int64_t()> wall_ms;
  };

  WizardPresenter(UiController& controller, WizardView& view, RefreshTimer& timer, Clock clock,
                  int start_step, WizardState state);
  ~WizardPresenter();
  WizardPresenter(const WizardPresenter&) = delete;
  WizardPresenter& operator=(const WizardPresenter&) = delete;

  // Sends get_config and goes to the start step.
  void start();

  void on_back();
  void on_next();
  void on_later();
  // The close box, and the end of every way out: the live test released.
  void on_close();

  void on_mic_test();
  void on_privacy();
  void on_dictation_language(int index);
  void on_program_language(int index);
  void on_assign(int slot);
  void on_driver_done(bool checked);
  void on_autostart(bool checked);
  // The key form stored a key.
  void on_key_stored() { state_.has_key = true; }

  int step() const { return step_; }
  const WizardState& state() const { return state_; }
  bool live_test_armed() const { return armed_; }
  std::int64_t test_start_ms() const { return test_start_ms_; }

 private:
  void go_to(int step);
  void finish();
  void arm_live_test();
  void release_live_test();
  void tick();
  void poll();
  void on_poll_reply(const Message& reply);
  void on_config_reply(const Message& reply);
  void on_probe_reply(const Message& reply);
  void on_autostart_reply(const Message& reply);
  void send_patch(const std::string& key, Message value,
                  std::function<void(const Message&)> on_reply);

  WindowLink link_;
  WizardView& view_;
  RefreshTimer& timer_;
  Clock clock_;
  int step_ = 0;
  int start_step_ = 0;
  WizardState state_;
  bool armed_ = false;
  bool closed_ = false;
  std::int64_t test_start_ms_ = 0;
  Seat<void(std::optional<std::string>)>::Ticket state_ticket_ = 0;
};

// The first `count` characters (code points) of UTF-8 `text`.
std::string first_chars(const std::string& text, std::size_t count);

}  // namespace sorrelvox::ui
