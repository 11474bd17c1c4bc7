#include "log/sensitive.h"

#include <ostream>

namespace sorrelvox {

std::ostream& operator<<(std::ostream& out, const Sensitive&) noexcept {
  try {
    out.width(0);
    if (auto* buffer = out.rdbuf()) {
      buffer->sputn(REDACTED.data(), static_cast<std::streamsize>(REDACTED.size()));
    }
  } catch (...) {
    // A stream set to throw must not turn a redacted value into a failure.
  }
  return out;
}

std::string to_string(const Sensitive&) {
  return std::string(REDACTED);
}

}  // namespace sorrelvox
