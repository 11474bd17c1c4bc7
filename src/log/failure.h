#pragma once

#include <string>
#include <typeinfo>

#include "log/record.h"

namespace sorrelvox::log {

// The readable name of a type: "std::runtime_error".
std::string type_name(const std::type_info& type);

// The exception being handled (call inside a catch block or a terminate
// handler): its type and the place it was thrown, never its message. The
// frames are empty when the place is unknown.
Failure describe_current_exception();

// The program's own frames of the calling thread's stack, innermost first,
// the crash guards' own frames left out.
std::vector<std::string> current_stack_frames();

}  // namespace sorrelvox::log
