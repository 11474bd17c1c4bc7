/*
 * Drives two presenters, hotkey capture and key entry, through fake views and a fake core. A test
 * calls a presenter's handler, reads the request the core recorded, then answers, fails or pushes
 * by hand and checks what reached the view. Request ids start at 1 in both fixtures, so the ids in
 * the expected texts also show how many requests went before. Captures share one seat on the
 * controller for the pushed result, and the key tests need the interface language switched to
 * English by their fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n/translate.h"
#include "ui/support/fake_core.h"
#include "ui/windows/binding_label.h"
#include "ui/windows/hotkey_capture_presenter.h"
#include "ui/windows/key_form_presenter.h"

namespace sorrelvox::ui {
namespace {

using test::FakeCore;
using test::FakePill;
using ::testing::ElementsAre;

// Keeps the outcomes in a list rather than the last one alone, so a test can tell that finish ran
// exactly once.
class FakeCaptureView final : public HotkeyCaptureView {
 public:
  void finish(CaptureOutcome outcome) override { finished.push_back(outcome); }
  std::vector<CaptureOutcome> finished;
};

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest() { core.attach(controller); }

  // start() takes the controller's seat, so a second open() moves it to the newer presenter.
  std::unique_ptr<HotkeyCapturePresenter> open(const std::string& action, std::optional<int> slot) {
    auto presenter = std::make_unique<HotkeyCapturePresenter>(controller, view, action, slot);
    presenter->start();
    return presenter;
  }
  // Without an error the key is left out altogether, not sent as null.
  Message push(const std::string& binding, std::optional<std::string> error = std::nullopt) {
    Message message = {{"type", "hotkey_captured"}, {"action", "ptt"}, {"binding", binding}};
    if (error) message["error"] = *error;
    return message;
  }

  FakePill pill;
  UiController controller{pill, 1};
  FakeCore core;
  FakeCaptureView view;
};

TEST_F(CaptureTest, StartCarriesTheSlotOnlyWhenGiven) {
  auto with_slot = open("toggle", 2);
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(core.sent.back().dump(),
            R"({"type":"capture_hotkey_start","action":"toggle","slot":2,"id":1})");
  with_slot->on_cancel();
  auto append = open("ptt", std::nullopt);
  // The first start had id 1 and the stop sent by the cancel took 2, hence 3 here.
  EXPECT_EQ(core.last_of_type("capture_hotkey_start")->dump(),
            R"({"type":"capture_hotkey_start","action":"ptt","id":3})");
}

// The capture ends at the push, not at the reply to the start. An empty binding gives CANCEL with
// or without an error, and the error is handed on unchanged.
TEST_F(CaptureTest, ThePushEndsTheCapture) {
  struct Case {
    Message push;
    CaptureOutcome outcome;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {push("ctrl+alt+k"), CaptureOutcome::OK, std::nullopt},
      {push(""), CaptureOutcome::CANCEL, std::nullopt},  // Esc or the core's time-out
      {push("", "reserved"), CaptureOutcome::CANCEL, "reserved"},
      {push("", "duplicate"), CaptureOutcome::CANCEL, "duplicate"},
  };
  for (const Case& c : cases) {
    view.finished.clear();
    auto presenter = open("ptt", std::nullopt);
    core.answer(*core.last_of_type("capture_hotkey_start"), Message::object());
    EXPECT_TRUE(view.finished.empty());  // a successful start only waits
    core.push(c.push);
    EXPECT_THAT(view.finished, ElementsAre(c.outcome)) << c.push.dump();
    EXPECT_EQ(presenter->error(), c.error);
    EXPECT_EQ(presenter->captured(), c.push);
    EXPECT_FALSE(controller.on_hotkey_captured.taken());
    // A second push finds the seat empty.
    core.push(push("ctrl+alt+j"));
    EXPECT_EQ(view.finished.size(), 1u);
  }
  // The core ended these captures itself, so neither the push nor the presenter's destruction
  // sends a stop.
  EXPECT_TRUE(core.of_type("capture_hotkey_stop").empty());
}

TEST_F(CaptureTest, ARefusedStartClosesAtOnceWithItsCode) {
  auto first = open("ptt", std::nullopt);
  auto second = open("ptt", std::nullopt);  // takes the seat from the first
  // The newest start belongs to the second presenter, so only that one ends; the first has lost
  // the seat but gets no outcome.
  core.fail(*core.last_of_type("capture_hotkey_start"), "busy");
  EXPECT_THAT(view.finished, ElementsAre(CaptureOutcome::CANCEL));
  EXPECT_EQ(second->error(), "busy");
  EXPECT_EQ(second->outcome(), CaptureOutcome::CANCEL);
  EXPECT_FALSE(first->outcome().has_value());
}

// A cancel gives up the seat and finishes the view at once, without waiting for a reply to the
// stop.
TEST_F(CaptureTest, CancelStopsTheCoresCaptureAndLeavesNoError) {
  auto presenter = open("window", 0);
  presenter->on_cancel();
  EXPECT_EQ(core.sent.back().value("type", ""), "capture_hotkey_stop");
  EXPECT_THAT(view.finished, ElementsAre(CaptureOutcome::CANCEL));
  EXPECT_FALSE(presenter->error().has_value());
  EXPECT_FALSE(controller.on_hotkey_captured.taken());
  // A push after the cancel, and a second cancel, change nothing.
  core.push(push("ctrl+alt+k"));
  presenter->on_cancel();
  EXPECT_EQ(view.finished.size(), 1u);
  EXPECT_EQ(core.of_type("capture_hotkey_stop").size(), 1u);
}

// One unreadable part makes the whole text come back unchanged, so the good "ctrl" in front of it
// is not prettified either.
TEST(BindingLabel, ShowsTheHumanFormOrTheTextAsItIs) {
  EXPECT_EQ(binding_label("ctrl+alt+z"), "Ctrl + Alt + Z");
  EXPECT_EQ(binding_label("mouse4"), "Mouse 4");
  EXPECT_EQ(binding_label("ctrl+nonsense"), "ctrl+nonsense");
  EXPECT_EQ(binding_label(""), "");
}

class FakeKeyView final : public KeyFormView {
 public:
  std::string key_text() const override { return field; }
  void clear_key() override { field.clear(); }
  void set_save_enabled(bool enabled) override { save_enabled = enabled; }
  void set_key_status(const std::string& text) override { status = text; }
  std::string field;
  bool save_enabled = true;
  std::string status;
};

// The form is declared last because it takes the controller and the view, and its callback writes
// the counter. The language is set outside the fixture's own objects, so the destructor has to put
// "ru" back.
class KeyFormTest : public ::testing::Test {
 protected:
  KeyFormTest() {
    i18n::set_language("en");
    core.attach(controller);
  }
  ~KeyFormTest() override { i18n::set_language("ru"); }

  FakePill pill;
  UiController controller{pill, 1};
  FakeCore core;
  FakeKeyView view;
  int stored = 0;
  KeyFormPresenter form{controller, view, [this] { ++stored; }};
};

TEST_F(KeyFormTest, ABlankKeySendsNothing) {
  for (const char* blank : {"", "   ", "\t\n "}) {
    view.field = blank;
    form.on_save();
    EXPECT_EQ(view.status, "Paste the key into the field.");
    EXPECT_TRUE(view.save_enabled);
  }
  EXPECT_TRUE(core.sent.empty());
}

// Saving takes two steps: set_key with the trimmed text, then test_key once the core has confirmed
// the store. The save button stays off from the first step until the second is answered, whatever
// that answer says.
TEST_F(KeyFormTest, TheTrimmedKeyIsStoredThenTestedAndTheFieldEmptied) {
  view.field = "  gsk_abc123 \t";
  form.on_save();
  EXPECT_FALSE(view.save_enabled);
  EXPECT_EQ(view.status, "Checking the key…");
  EXPECT_EQ(core.sent.back().dump(), R"({"type":"set_key","key":"gsk_abc123","id":1})");
  EXPECT_EQ(view.field, "  gsk_abc123 \t");  // kept until the core has it
  core.answer(core.sent.back(), {{"stored", true}});
  EXPECT_EQ(view.field, "");
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(core.sent.back().dump(), R"({"type":"test_key","id":2})");

  struct Case {
    std::optional<std::string> status;  // nullopt: an error reply
    std::string line;
  };
  const std::vector<Case> cases = {
      {"ok", "The key was accepted."},
      {"invalid", "Groq rejected the key. Check that you copied all of it."},
      {"network", "No connection — the key is saved but could not be checked now."},
      {"no_key", "Paste the key into the field."},
      {"teapot", "No connection — the key is saved but could not be checked now."},
      {std::nullopt, "No connection — the key is saved but could not be checked now."},
  };
  // An unknown status such as "teapot" gets the same line as a failed request: the key is stored,
  // only the check is missing.
  for (const Case& c : cases) {
    view.field = "k";
    form.on_save();
    core.answer(*core.last_of_type("set_key"), {{"stored", true}});
    if (c.status) {
      core.answer(*core.last_of_type("test_key"), {{"status", *c.status}});
    } else {
      core.fail(*core.last_of_type("test_key"), "unavailable");
    }
    EXPECT_EQ(view.status, c.line);
    EXPECT_TRUE(view.save_enabled);
  }
}

// The three codes lead to the same line. The field keeps its text for another try, no test_key
// goes out and the stored callback does not run.
TEST_F(KeyFormTest, ARefusedKeySaysSoAndKeepsTheField) {
  for (const char* code : {"bad_key", "store_failed", "unavailable"}) {
    view.field = "clé";
    form.on_save();
    core.fail(core.sent.back(), code);
    EXPECT_EQ(view.status, "The key could not be saved to the Credential Manager.");
    EXPECT_TRUE(view.save_enabled);
    EXPECT_EQ(view.field, "clé");
  }
  EXPECT_TRUE(core.of_type("test_key").empty());
  EXPECT_EQ(stored, 0);
}

}  // namespace
}  // namespace sorrelvox::ui
