/*
 * Checks what hook_plan_for asks the platform hook to grab for a given snapshot: single combos,
 * Esc, or everything.
 */
#include "core/hooks/hook_plan.h"

#include <gtest/gtest.h>

#include "core/hooks/binding_wire.h"

namespace sorrelvox {
namespace {

using Combo = platform::HookPlan::Combo;

HookSnapshot snapshot(bool suppress, bool recording, bool capture) {
  BindingTable::PerAction actions{};
  // Each string here must parse, since the result is dereferenced unchecked.
  actions[index_of(Action::PTT)] = {*parse_binding("ctrl+alt+d"), *parse_binding("mouse4")};
  actions[index_of(Action::TOGGLE)] = {*parse_binding("shift+mouse4")};
  actions[index_of(Action::WINDOW)] = {*parse_binding("win+w")};
  HookSnapshot s;
  s.table = share_table(BindingTable(actions));
  s.suppress = suppress;
  s.recording = recording;
  s.capture = capture;
  return s;
}

bool has(const platform::HookPlan& plan, Combo combo) {
  return std::find(plan.combos.begin(), plan.combos.end(), combo) != plan.combos.end();
}

TEST(HookPlan, OnlyTheHoldActionFollowsSuppression) {
  for (bool suppress : {true, false}) {
    SCOPED_TRACE(suppress);
    const auto plan = hook_plan_for(snapshot(suppress, false, false));
    // 68 is 'D'. With suppression off the hold action's combos must leave the plan, so its keys
    // reach the application.
    EXPECT_EQ(has(plan, {68, MOD_CTRL | MOD_ALT, false}), suppress);
    EXPECT_EQ(has(plan, {4099, 0, true}), suppress);
    // One-shot actions swallow unconditionally.
    EXPECT_TRUE(has(plan, {4099, MOD_SHIFT, false}));
    EXPECT_TRUE(has(plan, {87, MOD_WIN, false}));
    // Neither recording nor capturing is on here, so Esc stays ungrabbed.
    EXPECT_FALSE(plan.esc);
    EXPECT_FALSE(plan.capture);
  }
}

TEST(HookPlan, EscWhileRecordingAndEverythingWhileCapturing) {
  EXPECT_TRUE(hook_plan_for(snapshot(true, true, false)).esc);
  EXPECT_TRUE(hook_plan_for(snapshot(false, false, true)).capture);
  // A snapshot whose table was never set must be accepted and yield no combos.
  EXPECT_TRUE(hook_plan_for(HookSnapshot{}).combos.empty());
}

}  // namespace
}  // namespace sorrelvox
