/*
 * Turns the exception being handled, or the calling thread's stack, into text for the log.
 * describe_current_exception names the type first and adds frames only when the throw hook is
 * linked and a throw site is found for this exception object. Both it and current_stack_frames
 * symbolize raw program counters and pass the result through own_frames with the same limit of 12.
 */
#include "log/failure.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "log/stack.h"
#include "log/throw_sites.h"

namespace sorrelvox::log {
namespace {

// Enough of the call chain to see how the program got there.
constexpr std::size_t MAX_FAILURE_FRAMES = 12;

// The search resumes where the piece was cut out, so adjacent copies go too. The piece must not be
// empty, or the loop would never end.
void erase_all(std::string& text, std::string_view piece) {
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
    text.erase(at, piece.size());
  }
}

}  // namespace

std::string type_name(const std::type_info& type) {
  const char* raw = type.name();
  if (*raw == '*') ++raw;  // marks types local to one translation unit
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence std::free as the deleter. If it fails, the
  // raw name is used.
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(raw, nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && readable ? std::string(readable.get()) : std::string(raw);
  erase_all(name, "__cxx11::");
  return name;
}

Failure describe_current_exception() {
  Failure failure;
  const std::type_info* type = abi::__cxa_current_exception_type();
  failure.type = type != nullptr ? type_name(*type) : std::string("unknown");
  if (!throw_hook_linked()) return failure;
  if (const ThrowSite* site = find_throw_site(current_exception_object())) {
    const auto frames =
        symbolize(std::span<const std::uintptr_t>(site->pcs, static_cast<std::size_t>(site->size)));
    failure.frames = own_frames(frames, MAX_FAILURE_FRAMES);
  }
  return failure;
}

std::vector<std::string> current_stack_frames() {
  std::uintptr_t pcs[MAX_TRACE_FRAMES];
  const int count = capture_pcs(pcs, MAX_TRACE_FRAMES, 1);
  const auto frames =
      symbolize(std::span<const std::uintptr_t>(pcs, static_cast<std::size_t>(count)));
  return own_frames(frames, MAX_FAILURE_FRAMES);
}

}  // namespace sorrelvox::log
