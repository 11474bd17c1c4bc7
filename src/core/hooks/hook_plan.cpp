/*
 * Lists the key combos a snapshot may need swallowed, and copies its recording and capture flags
 * for the hook.
 */
#include "core/hooks/hook_plan.h"

namespace sorrelvox {

platform::HookPlan hook_plan_for(const HookSnapshot& snapshot) {
  platform::HookPlan plan;
  for (const BindingTable::Entry& entry : snapshot.bindings().entries()) {
    if (is_hold_action(entry.action) && !snapshot.suppress) continue;
    platform::HookPlan::Combo combo{entry.code, entry.mods,
                                    is_mouse_code(entry.code) && entry.mods == 0};
    // Two actions can share a combo; the linear search keeps one copy.
    bool seen = false;
    for (const auto& have : plan.combos)
      seen = seen || have == combo;
    if (!seen) plan.combos.push_back(combo);
  }
  plan.esc = snapshot.recording;
  plan.capture = snapshot.capture;
  return plan;
}

}  // namespace sorrelvox
