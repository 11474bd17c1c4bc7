/*
 * Reads the steady and the system clock in whole milliseconds through one shared object without
 * state.
 */
#include "platform/clock.h"

#include <chrono>

namespace sorrelvox::platform {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t monotonic_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  std::int64_t wall_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

}  // namespace

const Clock& system_clock() {
  // Built on the first call, which C++ makes thread-safe, so initialisers of other statics can use
  // it too.
  static const SystemClock clock;
  return clock;
}

}  // namespace sorrelvox::platform
