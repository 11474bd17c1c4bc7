/*
 * These tests check the decisions behind what the core publishes, shows in the tray menu and
 * accepts from the interface, with no window, socket or hook involved. Callbacks passed to each
 * object append to vectors, and the tests compare those vectors with the calls made. Tray clicks,
 * interface messages and hotkey actions all end as posted events. Nothing here consumes the
 * events, so posting one does not change the enabled flag that later calls read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/services/hotkey_action_wiring.h"
#include "core/services/message_router.h"
#include "core/services/publish_plan.h"
#include "core/services/tray_menu_bridge.h"

namespace sorrelvox::services {
namespace {

Json parse(const char* text) {
  return Json::parse(text);
}

TEST(PlanPublish, RaisesTheInterfaceWhileADictationRunsAndCountsOnlyOffline) {
  // The arguments are phase, enabled, offline and queue length. Disabled wins over the running
  // phase for the tray state, yet the interface is still raised because that follows the phase
  // alone.
  const PublishPlan disabled_recording = plan_publish("Recording", false, false, 0);
  EXPECT_EQ(disabled_recording.tray_state, TrayState::STOPPED);
  EXPECT_TRUE(disabled_recording.raise_ui);
  EXPECT_FALSE(disabled_recording.count_waiting);

  const PublishPlan idle_offline = plan_publish("Idle", true, true, 0);
  EXPECT_EQ(idle_offline.tray_state, TrayState::OFFLINE);
  EXPECT_TRUE(idle_offline.count_waiting);
  EXPECT_FALSE(idle_offline.raise_ui);

  for (const char* phase : {"Initialized", "Recording", "Finalizing", "Delivering"}) {
    EXPECT_TRUE(plan_publish(phase, true, false, 0).raise_ui) << phase;
  }
  for (const char* phase : {"Idle", "Failed"}) {
    EXPECT_FALSE(plan_publish(phase, true, false, 0).raise_ui) << phase;
  }
  // Same call as idle_offline except for one queued item, and that alone turns counting off.
  EXPECT_FALSE(plan_publish("Idle", true, true, 1).count_waiting);
}

TEST(PlanPublish, FrameAndGreetingCarryDisplayStateOnly) {
  // Idle with two queued items is shown as "queue". The dump is compared as text, so the key order
  // is checked too.
  EXPECT_EQ(plan_publish("Idle", true, false, 2).frame().dump(),
            R"({"type":"state_changed","state":"queue","queue_len":2})");
  EXPECT_EQ(connect_greeting("Idle", false, false, 0).dump(),
            R"({"type":"state_changed","state":"stopped","queue_len":0})");
}

// The bridge and the router with recording collaborators.
struct Rig {
  // The callbacks read this on every call, so a test can flip it midway. They capture this, so a
  // Rig has to stay where it was built.
  bool enabled = true;
  int launches = 0;
  std::vector<Event> posted;
  std::vector<Json> sent;
  TrayMenuBridge bridge{{[this] { ++launches; }, [this] { return enabled; },
                         [this](Event e) { posted.push_back(e); },
                         [this](const Json& m) {
                           sent.push_back(m);
                           return true;
                         }}};
  std::vector<std::string> served;
  UiMessageRouter router{{[this](Event e) { posted.push_back(e); }, [this] { return enabled; },
                          &bridge,
                          [this](std::string_view kind, const Json&) -> std::optional<Json> {
                            // The view is copied into a string, so the record does not depend on
                            // the message staying alive.
                            served.emplace_back(kind);
                            return parse(R"({"type":"reply","id":1,"result":{}})");
                          }}};
};

TEST(TrayMenuBridge, FallbackMenuWithoutAnInterface) {
  Rig rig;
  const auto menu = rig.bridge.provide();
  EXPECT_EQ(rig.launches, 1);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0], (TrayMenuItem{CMD_FALLBACK_TOGGLE, "Диктовка включена", true, true, false}));
  EXPECT_TRUE(menu[1].is_separator());
  EXPECT_EQ(menu[2].command, CMD_FALLBACK_EXIT);
  EXPECT_EQ(menu[2].label, "Выход");

  rig.bridge.route_click(CMD_FALLBACK_TOGGLE);
  // 55 is not a command of the fallback menu, so it posts nothing and the count below stays at
  // one.
  rig.bridge.route_click(55);
  ASSERT_EQ(rig.posted.size(), 1u);
  EXPECT_EQ(std::get<ev::SetDictationEnabled>(rig.posted[0]).enabled, false);
  rig.enabled = false;
  EXPECT_FALSE(rig.bridge.provide()[0].checked);
  rig.bridge.route_click(CMD_FALLBACK_TOGGLE);
  EXPECT_EQ(std::get<ev::SetDictationEnabled>(rig.posted[1]).enabled, true);
  EXPECT_TRUE(rig.sent.empty());
}

TEST(TrayMenuBridge, ClickIsRoutedByTheMenuThatWasShown) {
  Rig rig;
  rig.bridge.provide();  // the fallback is open...
  rig.bridge.set_model(parse(R"([{"command":109,"label":"Interface item"}])"));
  rig.bridge.route_click(CMD_FALLBACK_EXIT);  // ...so 109 still means Exit
  ASSERT_EQ(rig.posted.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::Exit>(rig.posted[0]));
  EXPECT_TRUE(rig.sent.empty());

  // Providing again shows the stored model and switches the routing with it: the same 109 is now
  // sent to the interface instead of posting a second Exit.
  const auto menu = rig.bridge.provide();
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].label, "Interface item");
  rig.bridge.route_click(109);
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(rig.sent[0].dump(), R"({"type":"menu_command","command":109})");
  EXPECT_EQ(rig.posted.size(), 1u);

  rig.bridge.clear();
  EXPECT_EQ(rig.bridge.provide().size(), 3u);
}

TEST(TrayMenuBridge, EmptyOrMaplessModelsFallBackAndABadItemKeepsThePreviousModel) {
  Rig rig;
  rig.bridge.set_model(parse(R"([{"command":1,"label":"One"}])"));
  // A map with an unusable command throws before the stored model is replaced, so "One" survives.
  EXPECT_THROW(rig.bridge.set_model(parse(R"([{"command":null,"label":"Bad"}])")), BadMenuItem);
  EXPECT_EQ(rig.bridge.provide()[0].label, "One");
  // Entries that are not maps are dropped and a value that is not an array counts as no items, so
  // each of these ends in the three-item fallback without throwing.
  for (const char* items : {"[]", R"(["a", 1])", R"({"command":1})", "null"}) {
    rig.bridge.set_model(parse(items));
    EXPECT_EQ(rig.bridge.provide().size(), 3u) << items;
    // Puts a real model back, so the next input has to clear it itself to reach the fallback.
    rig.bridge.set_model(parse(R"([{"command":1,"label":"One"}])"));
  }
}

TEST(UiMessageRouter, RoutesEveryKindOfMessage) {
  Rig rig;
  // A missing or null enabled flips the current state, here true to false, while other values are
  // read by truthiness: 0 gives false and "yes" gives true. No reply comes back, even with an id.
  EXPECT_FALSE(rig.router.handle(parse(R"({"type":"toggle_dictation","id":3})")));
  EXPECT_FALSE(rig.router.handle(parse(R"({"type":"toggle_dictation","enabled":0})")));
  EXPECT_FALSE(rig.router.handle(parse(R"({"type":"toggle_dictation","enabled":null})")));
  EXPECT_FALSE(rig.router.handle(parse(R"({"type":"toggle_dictation","enabled":"yes"})")));
  ASSERT_EQ(rig.posted.size(), 4u);
  EXPECT_EQ(std::get<ev::SetDictationEnabled>(rig.posted[0]).enabled, false);  // flipped
  EXPECT_EQ(std::get<ev::SetDictationEnabled>(rig.posted[1]).enabled, false);
  EXPECT_EQ(std::get<ev::SetDictationEnabled>(rig.posted[2]).enabled, false);  // flipped
  EXPECT_EQ(std::get<ev::SetDictationEnabled>(rig.posted[3]).enabled, true);

  EXPECT_FALSE(rig.router.handle(parse(R"({"type":"shutdown","id":4})")));
  EXPECT_TRUE(std::holds_alternative<ev::Exit>(rig.posted.back()));

  EXPECT_FALSE(rig.router.handle(parse(R"({"type":"menu_model","id":5,"items":[{"command":8}]})")));
  EXPECT_EQ(rig.bridge.provide()[0].command, 8);

  EXPECT_TRUE(rig.router.handle(parse(R"({"type":"history_search","id":1})")));
  // Only the search got here; the toggle, shutdown and menu messages were handled without the
  // services callback.
  EXPECT_EQ(rig.served, std::vector<std::string>{"history_search"});
}

TEST(UiMessageRouter, WithoutServicesAVerbIsUnimplemented) {
  std::vector<Event> posted;
  UiMessageRouter router({[&](Event e) { posted.push_back(e); }, [] { return true; }, nullptr, {}});
  EXPECT_EQ(router.handle(parse(R"({"type":"get_config","id":9})"))->dump(),
            R"({"type":"reply","id":9,"error":"unimplemented"})");
  // The error reply needs a numeric id to answer to; with none, or with the string "9", the
  // message gets no reply.
  EXPECT_FALSE(router.handle(parse(R"({"type":"get_config"})")));
  EXPECT_FALSE(router.handle(parse(R"({"type":"get_config","id":"9"})")));
  EXPECT_TRUE(posted.empty());
}

TEST(HotkeyActionWiring, OnlyEnqueues) {
  std::vector<Event> posted;
  const HotkeyActionWiring wiring([&](Event e) { posted.push_back(e); });
  wiring.toggle_dictation();
  wiring.set_dictation_enabled(false);
  ASSERT_EQ(posted.size(), 2u);
  // The hotkey posts a press and leaves its meaning to the consumer, unlike the tray toggle, which
  // works out the new enabled value before posting.
  EXPECT_EQ(std::get<ev::PressToggle>(posted[0]), ev::PressToggle{});
  EXPECT_EQ(std::get<ev::SetDictationEnabled>(posted[1]).enabled, false);
}

}  // namespace
}  // namespace sorrelvox::services
