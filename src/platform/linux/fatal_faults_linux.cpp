/*
 * Hands fatal signals to one process-wide handler, then lets the process die of the same signal.
 * Signal actions hold for the whole process, but an alternate stack belongs to one thread.
 * Installing prepares only the calling thread; any other thread must call
 * prepare_thread_for_faults itself if a stack overflow on it is to be reported.
 */
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <new>

#include "platform/fatal_faults.h"

namespace sorrelvox::platform {
namespace {

struct FatalSignal {
  int number;
  const char* name;
};

constexpr FatalSignal FATAL_SIGNALS[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},
};

// Large enough for unwinding and symbolising on the fault stack.
constexpr std::size_t FAULT_STACK_BYTES = 256 * 1024;
// A handler that cannot finish (a lock held by the faulting code) must not
// leave a hung process behind.
constexpr unsigned HANDLER_DEADLINE_S = 5;

// Atomic because a fault on one thread may read it while another thread stores it. With null, the
// signal is not reported and only the default death follows.
std::atomic<FatalFaultHandler> current_handler{nullptr};

std::uintptr_t faulting_pc(void* context) noexcept {
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (uc == nullptr) return 0;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  return 0;
#endif
}

const char* signal_name(int number) noexcept {
  for (const auto& fatal : FATAL_SIGNALS) {
    if (fatal.number == number) return fatal.name;
  }
  return "signal";
}

void on_fatal_signal(int number, siginfo_t*, void* context) {
  // If the handler hangs, SIGALRM ends the process by its default action.
  alarm(HANDLER_DEADLINE_S);
  if (FatalFaultHandler handler = current_handler.load()) {
    handler(FatalFault{signal_name(number), faulting_pc(context)});
  }
  // Die of the same signal, with its default action.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(number, &fallback, nullptr);
  // The signal is blocked while its own handler runs, so this one stays pending and takes effect
  // when the function returns.
  raise(number);
}

class FaultStack {
 public:
  FaultStack() = default;
  FaultStack(const FaultStack&) = delete;
  FaultStack& operator=(const FaultStack&) = delete;

  // Does nothing on a thread that already has its stack. If the memory cannot be had, handlers run
  // on the thread's normal stack, which is enough for faults other than a stack overflow.
  void ensure() noexcept {
    if (memory_) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0) return;
    // A stack set by someone else (a sanitizer runtime) stays theirs.
    if ((current.ss_flags & SS_DISABLE) == 0) return;
    try {
      memory_ = std::make_unique_for_overwrite<char[]>(FAULT_STACK_BYTES);
    } catch (const std::bad_alloc&) {
      return;
    }
    stack_t mine{};
    mine.ss_sp = memory_.get();
    mine.ss_size = FAULT_STACK_BYTES;
    if (sigaltstack(&mine, &previous_) != 0) memory_.reset();
  }

  ~FaultStack() {
    if (!memory_) return;
    // The earlier setting must be back before memory_ is freed, or the kernel would keep pointing
    // at freed memory.
    sigaltstack(&previous_, nullptr);
  }

 private:
  std::unique_ptr<char[]> memory_;
  stack_t previous_{};
};

thread_local FaultStack fault_stack;

}  // namespace

void install_fatal_fault_handler(FatalFaultHandler handler) {
  // Stored before the signals are hooked, so a fault during the loop below already finds it.
  current_handler.store(handler);
  prepare_thread_for_faults();
  for (const auto& fatal : FATAL_SIGNALS) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(fatal.number, &action, nullptr);
  }
}

void prepare_thread_for_faults() noexcept {
  fault_stack.ensure();
}

}  // namespace sorrelvox::platform
