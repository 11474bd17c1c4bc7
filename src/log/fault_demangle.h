#pragma once

#include <cstddef>

namespace sorrelvox::log {

using DemangleSink = void (*)(const char* piece, std::size_t length, void* opaque);

// Demangles a C++ symbol name piece by piece into `sink` without allocating,
// so a fault handler may use it. False (and nothing passed) when the name
// is not a mangled C++ name or no such demangler is available.
bool demangle_without_allocating(const char* mangled, DemangleSink sink, void* opaque) noexcept;

}  // namespace sorrelvox::log
