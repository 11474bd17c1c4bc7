/*
 * Decides what the wizard does: it moves between the steps, turns the user's choices into requests
 * to the core and writes the replies into the view. Step changes go through go_to, which also arms
 * the live test on the last step and releases it on the others. The live test looks for a
 * dictation made since that step was opened, prompted by a timer and by state changes. closed_
 * marks the end, on closing or on a change of program language, and the navigation methods then do
 * nothing.
 */
#include "ui/windows/wizard_presenter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "i18n/translate.h"
#include "ui/windows/binding_label.h"
#include "ui/windows/mic_line.h"
#include "ui/windows/text_trim.h"

namespace sorrelvox::ui {

namespace {

using i18n::t;

Message typed(const char* type) {
  Message message = Message::object();
  message["type"] = type;
  return message;
}

}  // namespace

// Counts UTF-8 code points, not bytes, so a character's bytes are not split. For two two-byte
// letters followed by '!' and a count of 2, the scan stops at byte 4 and returns both letters; a
// text with no more than count characters comes back whole.
std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

WizardPresenter::WizardPresenter(UiController& controller, WizardView& view, RefreshTimer& timer,
                                 Clock clock, int start_step, WizardState state)
    : link_(controller),
      view_(view),
      timer_(timer),
      clock_(std::move(clock)),
      start_step_(std::clamp(start_step, 0, LAST_STEP)),
      state_(std::move(state)) {}

WizardPresenter::~WizardPresenter() {
  release_live_test();
  link_.close();
}

void WizardPresenter::start() {
  // state_ may come from the window before a rebuild; its probe result is shown again without a
  // new probe.
  view_.set_mic_line(state_.mic_line);
  view_.set_privacy_visible(state_.mic_denied);
  link_.request(typed("get_config"), [this](const Message& reply) { on_config_reply(reply); });
  go_to(start_step_);
}

void WizardPresenter::go_to(int step) {
  step_ = std::clamp(step, 0, LAST_STEP);
  view_.show_step(step_, t(STEP_TITLES[step_]),
                  t("wizard.step_of", {{"step", step_ + 1}, {"total", STEP_COUNT}}), step_ > 0,
                  step_ == LAST_STEP ? t("wizard.finish") : t("common.next"));
  if (step_ == LAST_STEP) {
    arm_live_test();
  } else {
    release_live_test();
  }
}

void WizardPresenter::on_back() {
  if (closed_) return;
  go_to(step_ - 1);
}

void WizardPresenter::on_next() {
  if (closed_) return;
  if (step_ == LAST_STEP) {
    finish();
  } else {
    go_to(step_ + 1);
  }
}

void WizardPresenter::on_later() {
  on_close();
}

void WizardPresenter::on_close() {
  if (closed_) return;
  // Set first, so a second close request arriving during the steps below returns at once.
  closed_ = true;
  release_live_test();
  link_.close();
  view_.close_window();
}

void WizardPresenter::finish() {
  // Sent before the window goes; the reply is not awaited.
  send_patch("wizard_done", true, nullptr);
  std::string body = t("wizard.done.body");
  if (!state_.has_key) body += "\n\n" + t("wizard.done.nokey");
  view_.show_done(body);
  on_close();
}

void WizardPresenter::send_patch(const std::string& key, Message value,
                                 std::function<void(const Message&)> on_reply) {
  Message message = typed("set_config");
  Message patch = Message::object();
  patch[key] = std::move(value);
  message["patch"] = std::move(patch);
  // Calling an empty std::function throws, so a missing handler becomes one that does nothing.
  if (!on_reply) on_reply = [](const Message&) {};
  link_.request(std::move(message), std::move(on_reply));
}

// --- configuration -------------------------------------------------------------

void WizardPresenter::on_config_reply(const Message& reply) {
  if (is_error_reply(reply)) return;
  const Message config = object_field(object_field(reply, "result"), "config");
  state_.has_key = bool_field(config, "has_groq_key").value_or(false);
  if (state_.has_key) view_.set_key_stored_note(t("wizard.key.stored"));
  // The fallbacks differ: a missing or unknown dictation language selects en, a missing or unknown
  // program language selects ru.
  view_.set_dictation_language(text_field(config, "language") == "ru" ? 0 : 1);
  view_.set_program_language(text_field(config, "ui_language_effective") == "en" ? 1 : 0);

  std::vector<std::string> labels;
  const Message bindings = object_field(config, "bindings");
  if (const auto ptt = bindings.find("ptt"); ptt != bindings.end() && ptt->is_array()) {
    for (const Message& entry : *ptt) {
      if (entry.is_string()) labels.push_back(binding_label(entry.get<std::string>()));
    }
  }
  const auto slot = [&](std::size_t index) {
    return index < labels.size() ? labels[index] : t("wizard.hotkey.empty");
  };
  view_.set_hotkey_lines(t("wizard.hotkey.primary", {{"key", slot(0)}}),
                         t("wizard.hotkey.fallback", {{"key", slot(1)}}));
  // Two labels A and B become A / B; with none the dash stands in.
  std::string all;
  for (const std::string& label : labels)
    all += (all.empty() ? "" : " / ") + label;
  view_.set_test_body(t("wizard.test.body", {{"key", all.empty() ? t("common.dash") : all}}));
  view_.relayout();
}

void WizardPresenter::on_dictation_language(int index) {
  send_patch("language", index == 0 ? "ru" : "en", nullptr);
}

void WizardPresenter::on_program_language(int index) {
  send_patch("ui_language", index == 0 ? "ru" : "en", [this](const Message& reply) {
    // The window is rebuilt only on a successful reply, and not if the wizard was closed while
    // waiting.
    if (is_error_reply(reply) || closed_) return;
    const Message config = object_field(object_field(reply, "result"), "config");
    const std::string effective = text_field(config, "ui_language_effective").value_or("ru");
    link_.controller().apply_language(effective);
    // Freed before the new wizard takes the seat.
    release_live_test();
    // Keeps this presenter from closing or navigating again: rebuild destroys its window, and
    // step_ and state_ carry the place and results to the next one.
    closed_ = true;
    link_.close();
    view_.rebuild(step_, state_);
  });
}

// --- steps ----------------------------------------------------------------------

void WizardPresenter::on_mic_test() {
  view_.set_mic_test_enabled(false);
  view_.set_mic_line(t("settings.mic.checking"));
  link_.request(typed("mic_probe"), [this](const Message& reply) { on_probe_reply(reply); });
}

void WizardPresenter::on_probe_reply(const Message& reply) {
  view_.set_mic_test_enabled(true);
  // state_ is left alone here, so the busy text does not replace an earlier result that a rebuild
  // would carry over.
  if (is_error_reply(reply)) {
    view_.set_mic_line(t("wizard.mic.busy"));
    view_.relayout();
    return;
  }
  const Message result = object_field(reply, "result");
  state_.mic_line = mic_line(result);
  state_.mic_denied = text_field(result, "code") == "mic_denied";
  view_.set_mic_line(state_.mic_line);
  view_.set_privacy_visible(state_.mic_denied);
  view_.relayout();
}

void WizardPresenter::on_privacy() {
  view_.open_privacy_settings();
}

void WizardPresenter::on_assign(int slot) {
  view_.run_capture(slot);
  // The wizard can have been closed while the capture dialog was open.
  if (closed_) return;
  link_.request(typed("get_config"), [this](const Message& reply) { on_config_reply(reply); });
}

void WizardPresenter::on_driver_done(bool checked) {
  state_.driver_done = checked;
}

void WizardPresenter::on_autostart(bool checked) {
  Message message = typed("autostart_set");
  message["enabled"] = checked;
  link_.request(std::move(message), [this](const Message& reply) { on_autostart_reply(reply); });
}

// Serves autostart_get and autostart_set alike, so the box shows what the core reports, not what
// was clicked. On a refusal it is cleared and disabled.
void WizardPresenter::on_autostart_reply(const Message& reply) {
  if (is_error_reply(reply)) {
    view_.set_autostart(false, false);
    return;
  }
  const Message state = object_field(reply, "result");
  view_.set_autostart(bool_field(state, "enabled").value_or(false),
                      bool_field(state, "available").value_or(false));
}

// --- live test ------------------------------------------------------------------

void WizardPresenter::arm_live_test() {
  // Clears an earlier run first, so no second state ticket is left behind.
  release_live_test();
  test_start_ms_ = clock_.wall_ms();
  link_.request(typed("autostart_get"),
                [this](const Message& reply) { on_autostart_reply(reply); });
  armed_ = true;
  state_ticket_ = link_.controller().on_state.take([this](std::optional<std::string>) { poll(); });
  tick();
}

void WizardPresenter::tick() {
  if (!armed_) return;
  // The timer fires once per start: each tick starts it again.
  timer_.start(LIVE_TEST_POLL_MS, [this] { tick(); });
  poll();
}

// May run when nothing is armed: go_to calls it for each step before the last. Clearing armed_
// makes late ticks and poll replies return without effect.
void WizardPresenter::release_live_test() {
  armed_ = false;
  timer_.stop();
  link_.controller().on_state.give_up(state_ticket_);
  state_ticket_ = 0;
}

void WizardPresenter::poll() {
  if (!armed_ || step_ != LAST_STEP) return;
  Message message = typed("history_search");
  message["query"] = "";
  message["limit"] = 1;
  link_.request(std::move(message), [this](const Message& reply) { on_poll_reply(reply); });
}

void WizardPresenter::on_poll_reply(const Message& reply) {
  if (!armed_ || is_error_reply(reply)) return;
  const Message result = object_field(reply, "result");
  const auto rows = result.find("rows");
  if (rows == result.end() || !rows->is_array() || rows->empty() || !(*rows)[0].is_object()) return;
  const Message& row = (*rows)[0];
  // Only rows made since the step was opened count: with a start of 5000, a row at 4999 is ignored
  // and one at 5000 accepted. A row without a time counts as 0.
  if (integer_field(row, "created_at").value_or(0) < test_start_ms_) return;
  const std::string text = trim_blanks(text_field(row, "text").value_or(""));
  if (text.empty()) return;
  state_.tested = true;
  // The first hit ends the polling; a later dictation does not change the line until the step is
  // opened again.
  release_live_test();
  view_.set_test_status(t("wizard.test.got", {{"text", first_chars(text, TEST_TEXT_CHARS)}}));
  view_.relayout();
}

}  // namespace sorrelvox::ui
