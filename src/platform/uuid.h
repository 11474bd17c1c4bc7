#pragma once

#include <string>

namespace sorrelvox::platform {

// A fresh random (version 4) UUID in canonical text form: 32 lower-case
// hexadecimal digits in groups 8-4-4-4-12 joined by hyphens, its random bits
// from the system's generator (libuuid; the RPC runtime on Windows), so two
// calls never answer the same text in practice.
//
// Any thread may call it. Linux: never fails. Windows: throws
// std::runtime_error when UuidCreate or UuidToStringA fails.
std::string new_uuid_text();

}  // namespace sorrelvox::platform
