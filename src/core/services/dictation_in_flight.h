#pragma once

#include <stdexcept>

namespace sorrelvox {

// The core refused an action because a dictation is in flight (recording,
// queued, being delivered or waiting on the retry track). An ordinary
// refusal, answered "busy" and logged without a traceback.
class DictationInFlight : public std::runtime_error {
 public:
  DictationInFlight() : std::runtime_error("a dictation is in flight") {}
};

}  // namespace sorrelvox
