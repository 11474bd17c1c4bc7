#pragma once

#include <cstdint>

namespace sorrelvox::platform {

// A fatal fault as the handler sees it; plain data, usable in signal context.
struct FatalFault {
  const char* name;  // "SIGSEGV", "SIGABRT", "EXCEPTION_ACCESS_VIOLATION", ...
  // The faulting instruction, 0 when the system does not tell.
  std::uintptr_t pc;
};

// Runs in signal context: may only do async-signal-safe work.
using FatalFaultHandler = void (*)(const FatalFault& fault) noexcept;

// Routes the process's fatal faults (segmentation fault, abort, bus error,
// arithmetic fault, illegal instruction) to `handler`. When the handler
// returns, the process dies of the fault as it would have without it.
// Installing again replaces the handler and re-registers it. Called at
// start-up on the main thread; a registration the system refuses is
// skipped (that fault then ends the process the system's way).
void install_fatal_fault_handler(FatalFaultHandler handler);

// Gives the calling thread its own fault stack when it has none, so that a
// stack overflow still reaches the handler. Released when the thread ends.
void prepare_thread_for_faults() noexcept;

}  // namespace sorrelvox::platform
