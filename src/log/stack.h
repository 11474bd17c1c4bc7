#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelvox::log {

inline constexpr int MAX_TRACE_FRAMES = 48;

// The calling thread's stack, innermost first, `skip` frames left out (the
// first is the caller of capture_pcs). Each address lies inside its call
// instruction, so it resolves to the calling line. Usable in a fault handler.
int capture_pcs(std::uintptr_t* out, int capacity, int skip) noexcept;

struct SourceFrame {
  std::string file;  // as the debug information names it
  int line = 0;
  std::string function;  // demangled
};

// The source frames of `pcs`, inlined calls included, innermost first.
// Addresses without debug information give frames with an empty file.
std::vector<SourceFrame> symbolize(std::span<const std::uintptr_t> pcs);

// Whether `file` belongs to the program's own sources; `relative` receives
// its path below the source root ("src/core/driver.cpp").
bool own_source(std::string_view file, std::string_view& relative) noexcept;

// "src/core/driver.cpp:120 in sorrelvox::Driver::run()" for each of the
// program's own frames, innermost first, at most `limit`. The crash guards'
// own frames are left out.
std::vector<std::string> own_frames(std::span<const SourceFrame> frames, std::size_t limit);

// The innermost of the program's own frames, "?" when there is none.
std::string where(std::span<const SourceFrame> frames);

// As where(symbolize(pcs)), for a fault handler: no allocation, the result
// written (NUL-terminated, truncated to fit) into `out`.
void where_in_fault(std::span<const std::uintptr_t> pcs, char* out, std::size_t capacity) noexcept;

// Loads the debug information now, so that a fault handler finds it ready.
void prepare_symbolizer() noexcept;

}  // namespace sorrelvox::log
