/*
 * Drives UiController without a real core or window: FakeCore records what the controller sends
 * and feeds messages back into it, and FakePill records show and hide calls. A test pushes a
 * message or answers a request through the fake core, then reads the effect from core.sent,
 * pill.calls or a list filled by its own callbacks. WindowLink stands for a window that may close
 * while a reply is still due.
 */
#include "ui/controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n/translate.h"
#include "ui/support/fake_core.h"
#include "ui/window_link.h"

namespace sorrelvox::ui {
namespace {

using test::FakeCore;
using test::FakePill;
using ::testing::ElementsAre;

// Members are built in the order declared. The controller takes the pill in its constructor, so
// the pill must stand above it, and the core can be attached only in the constructor body, once
// all three exist.
class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() { core.attach(controller); }
  // The language is set through a free function and outlives the fixture, so a test that switched
  // to English would otherwise change the labels the next test sees.
  ~ControllerTest() override { i18n::set_language("ru"); }

  void state(const Message& value) { core.push({{"type", "state_changed"}, {"state", value}}); }
  void menu_command(int command) { core.push({{"type", "menu_command"}, {"command", command}}); }

  FakePill pill;
  UiController controller{pill, 41};
  FakeCore core;
};

TEST_F(ControllerTest, NumbersRequestsAndRoutesEachReplyToItsCaller) {
  std::vector<std::string> heard;
  controller.request({{"type", "history_search"}, {"id", 999}},
                     [&](const Message& reply) { heard.push_back("first " + reply.dump()); });
  controller.request({{"type", "get_config"}},
                     [&](const Message& reply) { heard.push_back("second " + reply.dump()); });
  ASSERT_EQ(core.sent.size(), 2u);
  EXPECT_EQ(core.sent[0]["id"], 41);  // an id the caller set is replaced
  EXPECT_EQ(core.sent[1]["id"], 42);
  EXPECT_EQ(controller.pending_replies(), 2u);

  // The second request is answered first, which shows that replies are matched by id and not by
  // order. An error reply reaches its callback and clears its entry just like a result.
  core.fail(core.sent[1], "busy");
  core.answer(core.sent[0], {{"rows", Message::array()}});
  EXPECT_THAT(heard, ElementsAre(R"(second {"type":"reply","id":42,"error":"busy"})",
                                 R"(first {"type":"reply","id":41,"result":{"rows":[]}})"));
  EXPECT_EQ(controller.pending_replies(), 0u);
}

// The only pending id is 41, so the string "41" checks that a reply id must be an integer to
// match. The final answer repeats a reply whose entry is gone, so calls stays at 1.
TEST_F(ControllerTest, RepliesWithoutAPendingEntryChangeNothing) {
  int calls = 0;
  controller.request({{"type", "get_config"}}, [&](const Message&) { ++calls; });
  const Message request = core.sent.back();
  core.push({{"type", "reply"}, {"id", 7}, {"result", Message::object()}});     // never issued
  core.push({{"type", "reply"}, {"id", "41"}, {"result", Message::object()}});  // not an integer
  core.push({{"type", "reply"}, {"result", Message::object()}});                // no id at all
  EXPECT_EQ(calls, 0);
  core.answer(request, Message::object());
  core.answer(request, Message::object());  // already answered
  EXPECT_EQ(calls, 1);
}

TEST_F(ControllerTest, AReplyForAClosedWindowIsDroppedAndItsEntryRemoved) {
  int calls = 0;
  Message request;
  {
    WindowLink window(controller);
    window.request({{"type", "history_search"}}, [&](const Message&) { ++calls; });
    request = core.sent.back();
  }
  EXPECT_EQ(controller.pending_replies(), 1u);  // no time-out: the entry waits
  core.answer(request, Message::object());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(controller.pending_replies(), 0u);

  WindowLink closed(controller);
  closed.close();
  closed.request({{"type", "history_search"}}, [&](const Message&) { ++calls; });
  EXPECT_EQ(core.of_type("history_search").size(), 1u);  // a closed window sends nothing
}

TEST_F(ControllerTest, WithoutSendNothingIsSentAndNoCallbackWaits) {
  FakePill other_pill;
  // This controller is not attached to the fixture's core, so it has no way to send. A request
  // must then not store its callback, since no reply could come to remove it.
  UiController unwired(other_pill, 1);
  int calls = 0;
  unwired.request({{"type", "get_config"}}, [&](const Message&) { ++calls; });
  unwired.push_menu();
  unwired.dispatch({{"type", "menu_command"}, {"command", CMD_EXIT}});
  EXPECT_EQ(unwired.pending_replies(), 0u);
  EXPECT_EQ(calls, 0);
}

TEST_F(ControllerTest, StatePushesDriveThePill) {
  // Each row names the single pill call its value must cause. The repeated recording row expects a
  // second show, so repeats are passed on, and "RECORDING" hides because the match is
  // case-sensitive. Null and a number hide as well.
  const std::vector<std::pair<Message, std::string>> cases = {
      {"recording", "show:recording"},
      {"recording", "show:recording"},
      {"transcribing", "show:transcribing"},
      {"idle", "hide"},
      {"queue", "hide"},
      {"offline", "hide"},
      {"error", "hide"},
      {nullptr, "hide"},
      {42, "hide"},
      {"RECORDING", "hide"},
  };
  for (const auto& [value, expected] : cases) {
    pill.calls.clear();
    state(value);
    EXPECT_THAT(pill.calls, ElementsAre(expected)) << value.dump();
  }
}

// A state that is not text and a push with no state both arrive as nullopt. The listener is still
// called for them, so three pushes give three entries.
TEST_F(ControllerTest, TheStateSeatHearsTextOrNull) {
  std::vector<std::optional<std::string>> heard;
  controller.on_state.take([&](std::optional<std::string> value) { heard.push_back(value); });
  state("queue");
  state(5);
  core.push({{"type", "state_changed"}});
  EXPECT_THAT(heard, ElementsAre(std::optional<std::string>("queue"), std::nullopt, std::nullopt));
}

// A new menu goes out only when the enabled flag flips: idle leaves it true, the first stopped
// turns it false and sends one, the second changes nothing, and the push without a state turns it
// back on and sends another.
TEST_F(ControllerTest, StoppedTurnsTheCheckMarkOffAndResendsTheMenuOnce) {
  state("idle");
  EXPECT_TRUE(core.of_type("menu_model").empty());  // already enabled: nothing changed
  state("stopped");
  state("stopped");
  ASSERT_EQ(core.of_type("menu_model").size(), 1u);
  EXPECT_EQ(core.last_of_type("menu_model")->at("items")[3]["checked"], false);
  EXPECT_FALSE(controller.dictation_enabled());
  core.push({{"type", "state_changed"}});  // a missing state counts as enabled
  EXPECT_TRUE(controller.dictation_enabled());
  EXPECT_EQ(core.of_type("menu_model").size(), 2u);
}

TEST_F(ControllerTest, MenuModelHasSixItemsLabelledInTheCurrentLanguage) {
  i18n::set_language("en");
  controller.push_menu();
  const Message items = core.last_of_type("menu_model")->at("items");
  // Compared as dumped text, so the order of the keys counts as well as the values. Settings and
  // History stay disabled until set_openers has supplied something to open.
  EXPECT_EQ(items.dump(), R"([{"command":201,"label":"Settings","enabled":false},)"
                          R"({"command":203,"label":"History","enabled":false},)"
                          R"({"command":0,"label":""},)"
                          R"({"command":202,"label":"Dictation enabled","checked":true},)"
                          R"({"command":0,"label":""},)"
                          R"({"command":209,"label":"Exit"}])");

  controller.set_openers([] {}, [] {});
  i18n::set_language("ru");
  controller.push_menu();
  const Message wired = core.last_of_type("menu_model")->at("items");
  EXPECT_EQ(wired[0]["enabled"], true);
  EXPECT_EQ(wired[1]["enabled"], true);
  EXPECT_EQ(wired[0]["label"], i18n::t("menu.settings"));
  // The label comparison above would also hold if the language had stayed English, since both
  // sides would then be English; this one rules that out.
  EXPECT_NE(wired[0]["label"], "Settings");
}

TEST_F(ControllerTest, MenuCommandsOpenWindowsOrTalkToTheCore) {
  std::vector<std::string> opened;
  controller.set_openers([&] { opened.push_back("settings"); },
                         [&] { opened.push_back("history"); });
  menu_command(CMD_SETTINGS);
  menu_command(CMD_HISTORY);
  menu_command(999);
  core.push({{"type", "menu_command"}, {"command", "202"}});
  EXPECT_THAT(opened, ElementsAre("settings", "history"));
  EXPECT_TRUE(core.sent.empty());

  // The toggle asks for the opposite of the present flag: true sends false here, and false sends
  // true after the stopped push below.
  menu_command(CMD_TOGGLE);
  EXPECT_EQ(core.last_of_type("toggle_dictation")->dump(),
            R"({"type":"toggle_dictation","enabled":false})");
  EXPECT_TRUE(controller.dictation_enabled());  // follows the core's next push only
  state("stopped");
  menu_command(CMD_TOGGLE);
  EXPECT_EQ(core.last_of_type("toggle_dictation")->at("enabled"), true);

  menu_command(CMD_EXIT);
  EXPECT_EQ(core.sent.back().dump(), R"({"type":"shutdown"})");
}

TEST_F(ControllerTest, OpenWindowOpensOnlyTheTwoKnownWindows) {
  std::vector<std::string> opened;
  core.push({{"type", "open_window"}, {"window", "history"}});  // not wired yet
  controller.set_openers([&] { opened.push_back("settings"); },
                         [&] { opened.push_back("history"); });
  for (const Message& window :
       {Message("history"), Message("settings"), Message("about"), Message(3), Message(nullptr)}) {
    core.push({{"type", "open_window"}, {"window", window}});
  }
  core.push({{"type", "usage_updated"}});
  core.push({{"type", "error"}, {"code", "x"}});
  core.push({{"kind", "open_window"}});
  // History comes first because the loop pushes it first. The push made before set_openers is
  // missing, so it was dropped and not kept for later.
  EXPECT_THAT(opened, ElementsAre("history", "settings"));
}

TEST_F(ControllerTest, PushesReachOnlyTheWindowInTheSeat) {
  std::vector<std::string> heard;
  auto first = std::make_unique<WindowLink>(controller);
  first->take(controller.on_history_changed, [&] { heard.push_back("first"); });
  WindowLink second(controller);
  // Taking an occupied seat replaces its listener, so "first" is not heard.
  second.take(controller.on_history_changed, [&] { heard.push_back("second"); });
  second.take(controller.on_devices,
              [&](const Message& inputs) { heard.push_back(inputs.dump()); });
  first.reset();  // the older window closing does not cut the newer one off
  core.push({{"type", "history_changed"}});
  core.push({{"type", "device_list_changed"}, {"inputs", {"Mic A", "Mic B"}}});
  core.push({{"type", "device_list_changed"}});
  core.push({{"type", "history_cleared"}});  // nobody seated: nothing happens
  second.close();
  core.push({{"type", "history_changed"}});
  EXPECT_THAT(heard, ElementsAre("second", R"(["Mic A","Mic B"])", "[]"));
}

TEST_F(ControllerTest, FirstConfigTakesTheLanguageAndDecidesOnTheWizard) {
  int wizards = 0;
  controller.set_open_wizard([&] { ++wizards; });
  // Runs one get_config exchange. The request is the newest entry in core.sent when it is
  // answered; applying the config may add a menu behind it afterwards.
  const auto config_reply = [&](Message config) {
    controller.request({{"type", "get_config"}},
                       [&](const Message& reply) { controller.apply_first_config(reply); });
    core.answer(core.sent.back(), {{"config", std::move(config)}});
  };
  config_reply({{"ui_language_effective", "en"}, {"wizard_done", true}});
  EXPECT_EQ(i18n::current_language(), "en");
  EXPECT_EQ(core.last_of_type("menu_model")->at("items")[5]["label"], "Exit");
  EXPECT_EQ(wizards, 0);

  // A wizard_done of false and a missing one each open the wizard, which makes two. The empty
  // config and the error reply below add none.
  config_reply({{"wizard_done", false}});
  config_reply({{"language", "ru"}});
  config_reply(Message::object());  // an empty config: nothing at all
  EXPECT_EQ(wizards, 2);

  controller.request({{"type", "get_config"}},
                     [&](const Message& reply) { controller.apply_first_config(reply); });
  core.fail(core.sent.back(), "internal_error");
  EXPECT_EQ(wizards, 2);
}

TEST(RequestIds, StartBetweenOneAndTwoToTheThirtyFirst) {
  for (int i = 0; i < 64; ++i) {
    const std::int64_t first = random_first_request_id();
    EXPECT_GE(first, 1);
    // The 1 is widened before the shift because 2147483648 does not fit a 32-bit int.
    EXPECT_LE(first, std::int64_t{1} << 31);
  }
}

}  // namespace
}  // namespace sorrelvox::ui
