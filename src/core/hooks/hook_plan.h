#pragma once

#include "core/hooks/snapshot.h"
#include "platform/input_hook.h"

namespace sorrelvox {

// What the hook must be able to swallow under `snapshot`: every binding,
// except the hold action's while suppression is off (only it may be passed
// on, so only its grabs follow `suppress`); Esc while a dictation is in
// progress; everything while capturing.
platform::HookPlan hook_plan_for(const HookSnapshot& snapshot);

}  // namespace sorrelvox
