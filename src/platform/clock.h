#pragma once

#include <cstdint>

namespace sorrelvox::platform {

// The two time lines of the system. Decisions, timers and throttles run on
// the monotonic line; everything written to a file or the database carries
// Unix milliseconds from the wall line. Any thread may read a clock; reading
// never fails and never blocks. Tests inject their own.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary fixed origin; never goes backwards.
  virtual std::int64_t monotonic_ms() const = 0;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t wall_ms() const = 0;
};

// The machine's clocks. The returned object lives for the whole process.
const Clock& system_clock();

}  // namespace sorrelvox::platform
