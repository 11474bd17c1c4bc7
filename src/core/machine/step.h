#pragma once

#include <cstdint>
#include <vector>

#include "core/machine/effects.h"
#include "core/machine/events.h"
#include "core/machine/states.h"

namespace sorrelvox {

struct StepResult {
  State state;
  // In the order in which they must be performed.
  std::vector<Effect> effects;

  bool operator==(const StepResult&) const = default;
};

// The dictation state machine: pure and total. The same state, event and
// `now_ms` (monotonic milliseconds, supplied by the caller) always give the
// same answer; an event without a meaning in the current phase returns the
// state unchanged and no effects. It never throws.
//
// The machine trusts the phase, not an event's seq: results that no longer
// belong to the active dictation must be dropped before they get here (see
// is_stale).
StepResult step(const State& state, const Event& event, std::int64_t now_ms);

// A result of work done for one dictation (TranscribeOk, NetworkError,
// ClipEmpty, InsertOk, InsertFailed) that does not belong to the active
// dictation: there is none, or its seq differs. Every other event is never
// stale.
bool is_stale(const State& state, const Event& event);

}  // namespace sorrelvox
