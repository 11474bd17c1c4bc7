#pragma once

// Small helpers shared by the driver's effect and retry-track code.

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "log/sensitive.h"

namespace sorrelvox::driver_support {

// The collaborator, or a failure naming what is not wired.
template <typename T>
T& required(const std::shared_ptr<T>& collaborator, const char* what) {
  if (!collaborator) throw std::logic_error(what);
  return *collaborator;
}

// Nothing but whitespace: a dictation that ends as `empty`.
inline bool is_blank(const Transcript& text) {
  return std::all_of(text.value().begin(), text.value().end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace sorrelvox::driver_support
