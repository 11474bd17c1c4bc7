/*
 * Collects return addresses with the unwinder and turns them into places in the program's own
 * sources. Ordinary code goes through symbolize and then own_frames or where, which build strings;
 * a fault handler goes through where_in_fault, which writes into fixed buffers. Both paths use the
 * same symbolizer state, but the fault path sees it only after prepare_symbolizer has published it
 * in ready_state. Built without the symbolizer, frames come out empty and each place is "?".
 */
#include "log/stack.h"

#include <cxxabi.h>
#include <unwind.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "log/fault_demangle.h"

#ifdef SV_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

namespace sorrelvox::log {
namespace {

constexpr std::string_view SOURCE_ROOT = SV_SOURCE_ROOT;

// Files of the crash guards themselves: never the place of a failure.
constexpr std::string_view GUARD_FILES[] = {
    "src/log/crash_guards.cpp",
    "src/log/failure.cpp",
    "src/log/stack.cpp",
    "src/log/fault_demangle.cpp",
    "src/log/throw_sites.cpp",
    "src/log/throw_hook_elf.cpp",
    "src/log/throw_hook_wrap.cpp",
    "src/platform/linux/fatal_faults_linux.cpp",
    "src/platform/win32/fatal_faults_win32.cpp",
};

// Compares whole relative paths, so own_source has to strip the source root first.
bool guard_file(std::string_view relative) noexcept {
  for (auto file : GUARD_FILES) {
    if (relative == file) return true;
  }
  return false;
}

struct UnwindState {
  std::uintptr_t* out;
  int capacity;
  int skip;
  int count;
};

_Unwind_Reason_Code collect_pc(_Unwind_Context* context, void* data) {
  auto& state = *static_cast<UnwindState*>(data);
  int before_instruction = 0;
  std::uintptr_t pc = _Unwind_GetIPInfo(context, &before_instruction);
  if (pc == 0) return _URC_END_OF_STACK;
  // A return address points past the call; step back into it. A signal
  // frame's address is the faulting instruction itself.
  if (before_instruction == 0) --pc;
  // Skipped frames are counted off before the capacity test and take no slot in the output.
  if (state.skip > 0) {
    --state.skip;
    return _URC_NO_REASON;
  }
  // Any result other than _URC_NO_REASON ends the walk, so a full buffer stops it early and keeps
  // the innermost frames.
  if (state.count >= state.capacity) return _URC_END_OF_STACK;
  state.out[state.count++] = pc;
  return _URC_NO_REASON;
}

// Fixed-size text for the fault path.
struct FixedText {
  char* out;
  std::size_t capacity;
  std::size_t size = 0;

  void add(std::string_view text) noexcept {
    for (char c : text) {
      // One byte stays reserved for the terminator: a capacity of 4 takes "abc" from "abcd".
      // Capacity must be at least 1, since the terminator is written even for empty text.
      if (size + 1 >= capacity) break;
      out[size++] = c;
    }
    out[size] = '\0';
  }
  void add_number(int value) noexcept {
    char digits[12];
    int count = 0;
    // Negative numbers print as 0. Digits are produced lowest first, so 120 is stored as 0, 2, 1
    // and the last loop emits them backwards.
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
      digits[count++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 && count < 12);
    while (count > 0)
      add(std::string_view(&digits[--count], 1));
  }
};

// Naming frames needs the symbolizer.
#ifdef SV_HAVE_LIBBACKTRACE

std::string demangled(const char* name) {
  if (name == nullptr) return {};
  // Only mangled C++ names go to the demangler. It also accepts bare type codes, so a C function
  // called "f" would come back as "float".
  if (std::strncmp(name, "_Z", 2) != 0) return name;
  int status = 0;
  // The demangler allocates its result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> result(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && result ? std::string(result.get()) : std::string(name);
}

void add_demangled(FixedText& text, const char* name) noexcept {
  if (std::strncmp(name, "_Z", 2) == 0) {
    // The demangler delivers its output in pieces and may fail after some are written. The
    // remembered size lets the text be cut back, so the raw name does not follow half a demangled
    // one.
    const std::size_t before = text.size;
    const bool ok = demangle_without_allocating(
        name,
        [](const char* piece, std::size_t length, void* opaque) {
          static_cast<FixedText*>(opaque)->add(std::string_view(piece, length));
        },
        &text);
    if (ok) return;
    text.size = before;
    text.out[before] = '\0';
  }
  text.add(name);
}

void ignore_error(void*, const char*, int) {}

backtrace_state* shared_state() {
  // Created once, on first use, and kept for the life of the process; libbacktrace has no call to
  // free a state. The 1 asks for a state that several threads may use.
  static backtrace_state* state = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
  return state;
}

// Only ever set once the state exists; the fault path never creates it.
std::atomic<backtrace_state*> ready_state{nullptr};

struct PcFrames {
  std::vector<SourceFrame>* frames;
};

// Called once for each source frame at an address, the innermost inlined call first. Returning 0
// asks for the next one.
int add_frame(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto& frames = *static_cast<PcFrames*>(data)->frames;
  frames.push_back(SourceFrame{file != nullptr ? file : "", line, demangled(function)});
  return 0;
}

// The symbol table names lambdas and local functions fully where the debug
// information gives only "operator()".
void add_symbol_name(void* data, std::uintptr_t, const char* symbol, std::uintptr_t,
                     std::uintptr_t) {
  auto& frame = *static_cast<SourceFrame*>(data);
  if (symbol != nullptr && std::strncmp(symbol, "_Z", 2) == 0) frame.function = demangled(symbol);
}

// The fault path's search for the innermost own frame, in fixed buffers.
struct FaultSearch {
  bool found = false;
  bool inlined = false;  // more enclosing frames followed the chosen one
  char file[256] = {};
  int line = 0;
  char function[512] = {};
};

void copy_text(char* out, std::size_t capacity, const char* text) noexcept {
  FixedText fixed{out, capacity};
  fixed.add(text != nullptr ? text : "");
}

// True for an empty name and for an unqualified one such as "operator()" or "main"; false for
// "_Z..." and for names that contain "::". For "main" the lookup changes nothing, because only
// "_Z" symbols replace a name.
bool needs_symbol_name(const char* function) noexcept {
  return function[0] == '\0' ||
         (std::strncmp(function, "_Z", 2) != 0 && std::strstr(function, "::") == nullptr);
}

int find_own_frame(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto& search = *static_cast<FaultSearch*>(data);
  // A further frame means the chosen function was inlined into another. The walk goes on after a
  // match only to learn this.
  if (search.found) {
    search.inlined = true;
    return 0;
  }
  if (file == nullptr) return 0;
  std::string_view relative;
  // Library code and the guards' own files are passed over, so the search moves outward to the
  // code that called them.
  if (!own_source(file, relative) || guard_file(relative)) return 0;
  search.found = true;
  FixedText path{search.file, sizeof search.file};
  path.add(relative);
  search.line = line;
  copy_text(search.function, sizeof search.function, function);
  return 0;
}

void take_symbol_name(void* data, std::uintptr_t, const char* symbol, std::uintptr_t,
                      std::uintptr_t) {
  auto& search = *static_cast<FaultSearch*>(data);
  if (symbol != nullptr && std::strncmp(symbol, "_Z", 2) == 0) {
    copy_text(search.function, sizeof search.function, symbol);
  }
}

#endif

}  // namespace

// Returns how many addresses were stored, at most `capacity`.
int capture_pcs(std::uintptr_t* out, int capacity, int skip) noexcept {
  // This function's own frame is not the caller's business.
  UnwindState state{out, capacity, skip + 1, 0};
  _Unwind_Backtrace(collect_pc, &state);
  return state.count;
}

std::vector<SourceFrame> symbolize(std::span<const std::uintptr_t> pcs) {
  std::vector<SourceFrame> frames;
#ifdef SV_HAVE_LIBBACKTRACE
  backtrace_state* state = shared_state();
  if (state == nullptr) return frames;
  for (const std::uintptr_t pc : pcs) {
    // One address can yield several frames through inlining, or none. In the latter case an empty
    // frame stands in, so each address keeps at least one entry.
    const std::size_t first = frames.size();
    PcFrames sink{&frames};
    backtrace_pcinfo(state, pc, add_frame, ignore_error, &sink);
    if (frames.size() == first) frames.push_back(SourceFrame{});
    // Only the outermost frame may take the symbol's name: the symbol table knows the function
    // that physically holds the address, not the calls inlined into it.
    SourceFrame& outermost = frames.back();
    if (needs_symbol_name(outermost.function.c_str())) {
      backtrace_syminfo(state, pc, add_symbol_name, ignore_error, &outermost);
    }
  }
#else
  frames.resize(pcs.size());
#endif
  return frames;
}

bool own_source(std::string_view file, std::string_view& relative) noexcept {
  // At least one character must follow the root and its slash. With root "/w/sv",
  // "/w/sv/src/a.cpp" gives "src/a.cpp", while "/w/svx/a.cpp" fails the slash test. `relative`
  // points into `file` and is left untouched on false.
  if (SOURCE_ROOT.empty() || file.size() <= SOURCE_ROOT.size() + 1) return false;
  if (file.substr(0, SOURCE_ROOT.size()) != SOURCE_ROOT || file[SOURCE_ROOT.size()] != '/') {
    return false;
  }
  relative = file.substr(SOURCE_ROOT.size() + 1);
  return true;
}

std::vector<std::string> own_frames(std::span<const SourceFrame> frames, std::size_t limit) {
  std::vector<std::string> out;
  for (const auto& frame : frames) {
    // The limit counts frames kept, not frames examined.
    if (out.size() >= limit) break;
    std::string_view relative;
    if (!own_source(frame.file, relative) || guard_file(relative)) continue;
    std::string text(relative);
    text += ':';
    text += std::to_string(frame.line);
    text += " in ";
    text += frame.function.empty() ? std::string("?") : frame.function;
    out.push_back(std::move(text));
  }
  return out;
}

std::string where(std::span<const SourceFrame> frames) {
  auto own = own_frames(frames, 1);
  return own.empty() ? std::string("?") : own.front();
}

void where_in_fault(std::span<const std::uintptr_t> pcs, char* out, std::size_t capacity) noexcept {
  if (capacity == 0) return;
  FixedText text{out, capacity};
  out[0] = '\0';
#ifdef SV_HAVE_LIBBACKTRACE
  // Null until prepare_symbolizer has finished; the place is then "?".
  if (backtrace_state* state = ready_state.load()) {
    for (const std::uintptr_t pc : pcs) {
      FaultSearch search;
      backtrace_pcinfo(state, pc, find_own_frame, ignore_error, &search);
      // No own source at this address, so try its caller.
      if (!search.found) continue;
      // For an inlined function the symbol table would name the enclosing one, so the name from
      // the debug information stays even if it is unqualified.
      if (!search.inlined && needs_symbol_name(search.function)) {
        backtrace_syminfo(state, pc, take_symbol_name, ignore_error, &search);
      }
      text.add(search.file);
      text.add(":");
      text.add_number(search.line);
      text.add(" in ");
      if (search.function[0] != '\0') {
        add_demangled(text, search.function);
      } else {
        text.add("?");
      }
      return;
    }
  }
#else
  (void)pcs;
#endif
  text.add("?");
}

void prepare_symbolizer() noexcept {
#ifdef SV_HAVE_LIBBACKTRACE
  try {
    backtrace_state* state = shared_state();
    if (state == nullptr) return;
    // The first lookup reads the program's debug information.
    std::uintptr_t pcs[4];
    // Resolving this function's own stack is enough to force the loading; the frames themselves
    // are discarded.
    const int count = capture_pcs(pcs, 4, 0);
    symbolize(std::span<const std::uintptr_t>(pcs, static_cast<std::size_t>(count)));
    // And the symbol table, read on its first use.
    if (count > 0) {
      backtrace_syminfo(
          state, pcs[0], [](void*, std::uintptr_t, const char*, std::uintptr_t, std::uintptr_t) {},
          ignore_error, nullptr);
    }
    // Published last, so a fault during the loading above still finds null. An exception also
    // leaves it null.
    ready_state.store(state);
  } catch (...) {
    // Without it, a fault is reported with "?" for its place.
  }
#endif
}

}  // namespace sorrelvox::log
