/*
 * Passes fatal faults to one installed handler, from two sources: the unhandled-exception filter
 * and SIGABRT. Both load the handler from an atomic, give it a fault name and an address, and then
 * let the process end in the default way.
 */
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/fatal_faults.h"

namespace sorrelvox::platform {
namespace {

std::atomic<FatalFaultHandler> current_handler{nullptr};

// Returns string literals, so naming a fault allocates nothing in a failing process. A code
// outside the list becomes plain "EXCEPTION".
const char* exception_name(DWORD code) noexcept {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_STACK_OVERFLOW:
      return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW:
      return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INVALID_OPERATION:
      return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_IN_PAGE_ERROR:
      return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    default:
      return "EXCEPTION";
  }
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  if (FatalFaultHandler handler = current_handler.load()) {
    // Without a record the code and the address are both 0, which reports as "EXCEPTION" at 0.
    const EXCEPTION_RECORD* record = info != nullptr ? info->ExceptionRecord : nullptr;
    const DWORD code = record != nullptr ? record->ExceptionCode : 0;
    const auto pc =
        record != nullptr ? reinterpret_cast<std::uintptr_t>(record->ExceptionAddress) : 0;
    handler(FatalFault{exception_name(code), pc});
  }
  // With the error mode set, the system ends the process without a dialog.
  return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int) {
  if (FatalFaultHandler handler = current_handler.load()) handler(FatalFault{"SIGABRT", 0});
  // With the default action back in place, the second raise ends the process instead of entering
  // this function again.
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

}  // namespace

void install_fatal_fault_handler(FatalFaultHandler handler) {
  // Stored before the two hooks are set, so that a fault right after them already finds its
  // handler.
  current_handler.store(handler);
  SetUnhandledExceptionFilter(on_unhandled_exception);
  std::signal(SIGABRT, on_abort);
}

// Windows runs the unhandled-exception filter on the faulting thread after
// the system has reserved stack for it.
void prepare_thread_for_faults() noexcept {}

}  // namespace sorrelvox::platform
