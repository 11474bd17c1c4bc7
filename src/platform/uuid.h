#pragma once

#include <string>

namespace sorrelvox::platform {

// A fresh random (version 4) UUID in canonical text form: 32 lower-case
// hexadecimal digits in groups 8-4-4-4-12 joined by hyphens.
std::string new_uuid_text();

}  // namespace sorrelvox::platform
