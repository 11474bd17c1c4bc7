/*
 * Drives a WizardPresenter by hand and checks what it tells its window and what it asks of the
 * core. open() builds a presenter on the fixture's controller, view, timer and clock, and starts
 * it. A test then plays the user through the on_ methods and the core through answer(), fail() and
 * push(), and reads the outcome from the fields of FakeWizardView. Requests get a reply only when
 * the test gives one, so a late, failed or absent reply can be placed at an exact point. The
 * controller's on_state seat is shared by successive presenters, so several tests check when it is
 * taken and freed.
 */
#include "ui/windows/wizard_presenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n/translate.h"
#include "ui/support/fake_core.h"

namespace sorrelvox::ui {
namespace {

using test::FakeCore;
using test::FakePill;
using ::testing::ElementsAre;

// The test fires the timer itself: no time passes in these tests.
class FakeTimer final : public RefreshTimer {
 public:
  // The timer counts as running exactly while it holds a callback.
  bool running() const override { return static_cast<bool>(fire_); }
  void start(int ms, std::function<void()> fire) override {
    last_ms = ms;
    fire_ = std::move(fire);
  }
  void stop() override { fire_ = nullptr; }
  // The callback is moved out before it is called, because it may call start() again. Clearing
  // fire_ after the call would wipe out the newly started timer.
  void elapse() {
    auto fire = std::move(fire_);
    fire_ = nullptr;
    if (fire) fire();
  }
  int last_ms = 0;

 private:
  std::function<void()> fire_;
};

// Setters keep only their latest value, while captures, done, rebuilt and the two counters add up
// over the whole test, across every presenter opened on this view.
class FakeWizardView final : public WizardView {
 public:
  void show_step(int s, const std::string& t, const std::string& c, bool b,
                 const std::string& n) override {
    step = s;
    title = t;
    counter = c;
    back = b;
    next = n;
  }
  void set_mic_line(const std::string& text) override { mic = text; }
  void set_mic_test_enabled(bool e) override { mic_enabled = e; }
  void set_privacy_visible(bool v) override { privacy = v; }
  void set_dictation_language(int i) override { dictation = i; }
  void set_program_language(int i) override { program = i; }
  void set_hotkey_lines(const std::string& p, const std::string& f) override {
    primary = p;
    fallback = f;
  }
  void set_test_body(const std::string& text) override { test_body = text; }
  void set_test_status(const std::string& text) override { test_status = text; }
  void set_key_stored_note(const std::string& text) override { key_note = text; }
  void set_autostart(bool c, bool e) override {
    autostart_checked = c;
    autostart_enabled = e;
  }
  void relayout() override {}
  void run_capture(int slot) override { captures.push_back(slot); }
  void show_done(const std::string& body) override { done.push_back(body); }
  void open_privacy_settings() override { ++privacy_opened; }
  void close_window() override { ++closed; }
  void rebuild(int s, const WizardState& state) override { rebuilt.emplace_back(s, state); }

  // The indexes start at -1 so that a 0 set by the presenter can be told from nothing set.
  int step = -1, dictation = -1, program = -1, closed = 0, privacy_opened = 0;
  std::string title, counter, next, mic, primary, fallback, test_body, test_status, key_note;
  bool back = false, mic_enabled = true, privacy = false;
  bool autostart_checked = false, autostart_enabled = false;
  std::vector<int> captures;
  std::vector<std::string> done;
  std::vector<std::pair<int, WizardState>> rebuilt;
};

// Tests give times as offsets from this moment, so only the differences matter.
constexpr std::int64_t START_MS = 1797588330000;

class WizardTest : public ::testing::Test {
 protected:
  // The expected sentences are in English, so the language is set before a presenter can produce
  // any text.
  WizardTest() {
    i18n::set_language("en");
    core.attach(controller);
  }
  // The presenter goes first, while the controller, view and timer it refers to are still alive.
  // Then the language is put back for the tests that follow.
  ~WizardTest() override {
    wizard.reset();
    i18n::set_language("ru");
  }

  // On a second call the assignment destroys the old presenter before start() runs on the new one.
  // The view and the core's message log are not reset, so counts carry over. The clock reads now
  // at each call, so a test moves time by changing that field.
  void open(int step = 0, WizardState state = {}) {
    wizard = std::make_unique<WizardPresenter>(controller, view, timer,
                                               WizardPresenter::Clock{[this] { return now; }}, step,
                                               std::move(state));
    wizard->start();
  }
  // Needs at least one such message to have been sent. The result is a copy, so it can still be
  // answered after newer ones have gone out.
  Message last(const std::string& type) { return *core.last_of_type(type); }
  std::size_t count(const std::string& type) { return core.of_type(type).size(); }
  // Stops on reaching the last step, since one more on_next() there would finish the wizard.
  void to_last_step() {
    while (wizard->step() < LAST_STEP)
      wizard->on_next();
  }
  // Replies to the newest history_search with a single row, the shape that a query with limit 1
  // gets.
  void answer_poll(std::int64_t created_at, const std::string& text) {
    core.answer(
        last("history_search"),
        {{"rows", {{{"id", 9}, {"created_at", created_at}, {"text", text}}}}, {"total", 1}});
  }

  FakePill pill;
  UiController controller{pill, 1};
  FakeCore core;
  FakeWizardView view;
  FakeTimer timer;
  std::int64_t now = START_MS;
  // Declared last, so it would also be destroyed before the objects it refers to.
  std::unique_ptr<WizardPresenter> wizard;
};

TEST_F(WizardTest, StepsMoveByBackAndNextWithinTheSeven) {
  struct Case {
    int start, expected;
  };
  // A start step outside 0 to 6 is pulled to the nearest end: -3 opens step 0 and 99 opens step 6.
  for (const Case c : {Case{-3, 0}, Case{0, 0}, Case{4, 4}, Case{6, 6}, Case{99, 6}}) {
    open(c.start);
    EXPECT_EQ(wizard->step(), c.expected) << c.start;
  }
  open(0);
  EXPECT_EQ(view.title, "Microphone");
  EXPECT_EQ(view.counter, "Step 1 of 7");
  EXPECT_FALSE(view.back);
  EXPECT_EQ(view.next, "Next");
  wizard->on_back();
  EXPECT_EQ(wizard->step(), 0);
  to_last_step();
  EXPECT_EQ(view.title, "Try it");
  EXPECT_EQ(view.counter, "Step 7 of 7");
  EXPECT_TRUE(view.back);
  EXPECT_EQ(view.next, "Finish");
  wizard->on_back();
  EXPECT_EQ(view.title, "Groq API key");
  EXPECT_EQ(view.next, "Next");
  EXPECT_EQ(count("set_config"), 0u);  // walking sets nothing
}

TEST_F(WizardTest, FinishMarksTheWizardDoneAndMentionsAMissingKey) {
  open();
  core.answer(last("get_config"), {{"config", {{"has_groq_key", false}}}});
  to_last_step();
  wizard->on_next();
  // The patch holds this one key and nothing else. No reply to it is given here, yet the closing
  // text is shown and the window closes.
  EXPECT_EQ(last("set_config")["patch"].dump(), R"({"wizard_done":true})");
  ASSERT_EQ(view.done.size(), 1u);
  EXPECT_THAT(view.done[0],
              ::testing::EndsWith("\n\nNo key saved: recordings will pile up and transcribe as "
                                  "soon as a key appears in settings."));
  EXPECT_EQ(view.closed, 1);
  EXPECT_FALSE(wizard->live_test_armed());
  EXPECT_FALSE(controller.on_state.taken());

  // With a key stored on the sixth step, no such line.
  view.done.clear();
  open(5);
  // The config request of this second presenter is never answered, so the key is known from this
  // call alone.
  wizard->on_key_stored();
  to_last_step();
  wizard->on_next();
  EXPECT_EQ(view.done.at(0), i18n::t("wizard.done.body"));
}

TEST_F(WizardTest, AbandoningHalfWayLeavesWizardDoneUnset) {
  open();
  wizard->on_next();
  wizard->on_next();
  wizard->on_later();
  EXPECT_EQ(view.closed, 1);
  open(6);
  wizard->on_close();  // the close box on the last step
  // The second call must do nothing: on_later() made the count 1, and these two calls together
  // raise it only to 2.
  wizard->on_close();
  EXPECT_EQ(view.closed, 2);
  EXPECT_EQ(count("set_config"), 0u);
  EXPECT_FALSE(controller.on_state.taken());
  EXPECT_FALSE(timer.running());
}

TEST_F(WizardTest, ConfigReplyFillsTheKeyLanguagesAndButtonLines) {
  open();
  // The 5 in the ptt list is no button name and is skipped, so mouse4 becomes the spare. The third
  // button, f9, has no line of its own but still appears in the text of the last step.
  core.answer(last("get_config"), {{"config",
                                    {{"has_groq_key", true},
                                     {"language", "en"},
                                     {"ui_language_effective", "en"},
                                     {"bindings", {{"ptt", {"ctrl+alt+d", 5, "mouse4", "f9"}}}}}}});
  EXPECT_EQ(view.key_note, "A key is already saved. Paste a new one to replace it.");
  EXPECT_TRUE(wizard->state().has_key);
  EXPECT_EQ(view.dictation, 1);
  EXPECT_EQ(view.program, 1);
  EXPECT_EQ(view.primary, "Main: Ctrl + Alt + D");
  EXPECT_EQ(view.fallback, "Spare: Mouse 4");
  EXPECT_THAT(view.test_body, ::testing::HasSubstr("Hold Ctrl + Alt + D / Mouse 4 / F9,"));

  wizard->on_assign(1);
  EXPECT_THAT(view.captures, ElementsAre(1));
  // The reply after a capture replaces what was shown. Russian is index 0 and English 1, and with
  // ui_language_effective absent the program language falls back to 0.
  core.answer(last("get_config"), {{"config", {{"language", "ru"}, {"bindings", {{"ptt", {}}}}}}});
  EXPECT_EQ(view.dictation, 0);
  EXPECT_EQ(view.program, 0);
  EXPECT_EQ(view.primary, "Main: not assigned");
  EXPECT_EQ(view.fallback, "Spare: not assigned");
  EXPECT_THAT(view.test_body, ::testing::HasSubstr("Hold —,"));
  // A failed reply changes nothing.
  wizard->on_assign(0);
  core.fail(last("get_config"), "internal_error");
  EXPECT_EQ(view.dictation, 0);
}

TEST_F(WizardTest, TheLiveTestWaitsForADictationMadeAfterTheStepWasEntered) {
  open(5);
  EXPECT_EQ(count("history_search"), 0u);
  now = START_MS + 1000;
  // Entering the last step arms the live test: it notes the time, takes on_state, starts the timer
  // and sends the first poll at once.
  wizard->on_next();
  EXPECT_TRUE(wizard->live_test_armed());
  EXPECT_EQ(wizard->test_start_ms(), START_MS + 1000);
  EXPECT_TRUE(controller.on_state.taken());
  EXPECT_EQ(timer.last_ms, 2500);
  EXPECT_EQ(count("autostart_get"), 1u);
  // The whole message is compared, so an added field or a changed limit fails here too.
  EXPECT_EQ(last("history_search").dump(),
            R"({"type":"history_search","query":"","limit":1,"id":3})");

  answer_poll(START_MS, "an old one");  // older than the step
  timer.elapse();
  // The timer is running again although the poll it has just sent is still unanswered.
  EXPECT_TRUE(timer.running());                               // it repeats
  answer_poll(START_MS + 2000, "  \n ");                      // no text: polling goes on
  core.push({{"type", "state_changed"}, {"state", "idle"}});  // a state push polls too
  // One poll on entry, one from the timer and one from the state push.
  EXPECT_EQ(count("history_search"), 3u);
  core.fail(last("history_search"), "internal_error");
  EXPECT_EQ(view.test_status, "");

  timer.elapse();
  // This row is newer than the start at START_MS + 1000 and has text once trimmed, so it ends the
  // test: the timer stops and on_state is freed.
  answer_poll(START_MS + 3000, "  Hello there. ");
  EXPECT_EQ(view.test_status, "Done. Last dictation: “Hello there.”");
  EXPECT_TRUE(wizard->state().tested);
  EXPECT_FALSE(wizard->live_test_armed());
  EXPECT_FALSE(timer.running());
  EXPECT_FALSE(controller.on_state.taken());
}

TEST_F(WizardTest, LeavingTheLastStepDisarmsAndReturningTakesANewStartTime) {
  open(6);
  EXPECT_EQ(wizard->test_start_ms(), START_MS);
  // Kept so that this very request can be answered after the step has been left.
  const auto search = last("history_search");
  wizard->on_back();
  EXPECT_FALSE(timer.running());
  EXPECT_FALSE(controller.on_state.taken());
  // The row is 5 ms newer than the start and has text, so leaving the step is the only reason it
  // does not count.
  core.answer(search, {{"rows", {{{"created_at", START_MS + 5}, {"text", "late"}}}}});
  EXPECT_EQ(view.test_status, "");  // a reply after leaving is not a success
  now += 60000;
  wizard->on_next();
  EXPECT_EQ(wizard->test_start_ms(), START_MS + 60000);
  EXPECT_TRUE(controller.on_state.taken());
}

TEST_F(WizardTest, TheGotLineShowsTheFirstTwoHundredCharacters) {
  open(6);
  std::string long_text;
  for (int i = 0; i < 250; ++i)
    long_text += "ж";
  // A dictation stamped exactly at the start time is accepted, so the bound is inclusive. Each ж
  // takes two bytes: the cut keeps 200 letters, which is 400 bytes, where a cut by bytes would
  // keep only 100 letters.
  answer_poll(START_MS, long_text);
  std::string expected;
  for (int i = 0; i < 200; ++i)
    expected += "ж";
  EXPECT_EQ(view.test_status, "Done. Last dictation: “" + expected + "”");
  EXPECT_EQ(first_chars("abc", 5), "abc");
  EXPECT_EQ(first_chars("aжb", 2), "aж");
}

TEST_F(WizardTest, ALanguageChangeRebuildsOnTheSameStepCarryingTheState) {
  std::vector<std::string> applied;
  controller.set_apply_language([&](const std::string& code) { applied.push_back(code); });
  open(3);
  wizard->on_driver_done(true);
  wizard->on_program_language(1);
  EXPECT_EQ(last("set_config")["patch"].dump(), R"({"ui_language":"en"})");
  // A refused change must neither rebuild the window nor apply the language. The single "ru" in
  // applied below confirms the latter.
  core.fail(last("set_config"), "bad_patch");
  EXPECT_TRUE(view.rebuilt.empty());

  wizard->on_program_language(0);
  core.answer(last("set_config"), {{"config", Message::object()}});  // effective absent: ru
  EXPECT_THAT(applied, ElementsAre("ru"));
  ASSERT_EQ(view.rebuilt.size(), 1u);
  // The rebuild gets the current step and the state, so the driver result from before the change
  // is not lost.
  EXPECT_EQ(view.rebuilt[0].first, 3);
  EXPECT_TRUE(view.rebuilt[0].second.driver_done);
}

TEST_F(WizardTest, ARebuildOnTheLastStepLeavesTheNewWizardsLiveTestWorking) {
  controller.set_apply_language([](const std::string&) {});
  open(6);
  wizard->on_program_language(1);
  core.answer(last("set_config"), {{"config", {{"ui_language_effective", "en"}}}});
  ASSERT_EQ(view.rebuilt.size(), 1u);
  EXPECT_FALSE(controller.on_state.taken());  // freed before the new one is built
  // The new wizard takes the seat; the old one's end does not cut it off.
  FakeWizardView new_view;
  FakeTimer new_timer;
  now += 5000;
  // The old presenter is still alive here, as it would be while its window is being replaced.
  auto rebuilt = std::make_unique<WizardPresenter>(controller, new_view, new_timer,
                                                   WizardPresenter::Clock{[this] { return now; }},
                                                   view.rebuilt[0].first, view.rebuilt[0].second);
  rebuilt->start();
  // Destroying the old one after the new one has started is the point: its cleanup must not
  // release a seat it no longer holds.
  wizard.reset();
  EXPECT_TRUE(controller.on_state.taken());
  const auto polls = count("history_search");
  core.push({{"type", "state_changed"}, {"state", "recording"}});
  // Exactly one more poll shows that the new presenter hears the push and the old one does not.
  EXPECT_EQ(count("history_search"), polls + 1);
  EXPECT_EQ(rebuilt->test_start_ms(), START_MS + 5000);
}

TEST_F(WizardTest, TheMicrophoneProbeKeepsItsSentenceAndTheDeniedFlag) {
  // The first two fields are the saved microphone line and the denied flag. Both must show at
  // once, without a new probe.
  open(0, WizardState{"earlier line", true, false, false, false});
  EXPECT_EQ(view.mic, "earlier line");
  EXPECT_TRUE(view.privacy);
  wizard->on_mic_test();
  EXPECT_FALSE(view.mic_enabled);
  EXPECT_EQ(view.mic, "Testing the microphone…");
  core.answer(last("mic_probe"), {{"ok", true}, {"device", "USB"}, {"level", 7}});
  EXPECT_TRUE(view.mic_enabled);
  EXPECT_EQ(view.mic, "The microphone works: USB  Level: 7%");
  EXPECT_FALSE(view.privacy);
  EXPECT_FALSE(wizard->state().mic_denied);

  wizard->on_mic_test();
  // The request itself succeeds and the refusal is in its body. Only this code brings up the
  // privacy button.
  core.answer(last("mic_probe"), {{"ok", false}, {"code", "mic_denied"}});
  EXPECT_TRUE(view.privacy);
  EXPECT_TRUE(wizard->state().mic_denied);
  wizard->on_privacy();
  EXPECT_EQ(view.privacy_opened, 1);

  wizard->on_mic_test();
  // Here the request itself fails. The button must come back even so, or the user could not try
  // again.
  core.fail(last("mic_probe"), "unavailable");
  EXPECT_EQ(view.mic, i18n::t("wizard.mic.busy"));
  EXPECT_TRUE(view.mic_enabled);
}

TEST_F(WizardTest, DictationLanguageAndAutostart) {
  open(1);
  wizard->on_dictation_language(1);
  EXPECT_EQ(last("set_config")["patch"].dump(), R"({"language":"en"})");
  open(6);
  // The two flags are independent: a box can be ticked and still be disabled when autostart is
  // unavailable.
  core.answer(last("autostart_get"), {{"enabled", true}, {"available", false}});
  EXPECT_TRUE(view.autostart_checked);
  EXPECT_FALSE(view.autostart_enabled);
  wizard->on_autostart(false);
  EXPECT_EQ(last("autostart_set")["enabled"], false);
  core.answer(last("autostart_set"), {{"enabled", false}, {"available", true}});
  EXPECT_TRUE(view.autostart_enabled);
  wizard->on_autostart(true);
  // A failed change disables the box, although the reply before it had enabled it.
  core.fail(last("autostart_set"), "bad_value");
  EXPECT_FALSE(view.autostart_enabled);
}

}  // namespace
}  // namespace sorrelvox::ui
