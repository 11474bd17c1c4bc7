#include "log/stack.h"

#include <cxxabi.h>
#include <unwind.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#ifdef SV_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

// libstdc++'s allocation-free demangler, the one its own terminate handler
// relies on; weak, so a runtime without it only loses demangling in faults.
extern "C" int __gcclibcxx_demangle_callback(const char* mangled,
                                             void (*callback)(const char*, std::size_t, void*),
                                             void* opaque) __attribute__((weak));

namespace sorrelvox::log {
namespace {

constexpr std::string_view SOURCE_ROOT = SV_SOURCE_ROOT;

// Files of the crash guards themselves: never the place of a failure.
constexpr std::string_view GUARD_FILES[] = {
    "src/log/crash_guards.cpp",
    "src/log/failure.cpp",
    "src/log/stack.cpp",
    "src/log/throw_sites.cpp",
    "src/log/throw_hook_elf.cpp",
    "src/log/throw_hook_wrap.cpp",
    "src/platform/linux/fatal_faults_linux.cpp",
    "src/platform/win32/fatal_faults_win32.cpp",
};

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
  if (state.skip > 0) {
    --state.skip;
    return _URC_NO_REASON;
  }
  if (state.count >= state.capacity) return _URC_END_OF_STACK;
  state.out[state.count++] = pc;
  return _URC_NO_REASON;
}

std::string demangled(const char* name) {
  if (name == nullptr) return {};
  if (std::strncmp(name, "_Z", 2) != 0) return name;
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> result(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && result ? std::string(result.get()) : std::string(name);
}

// Fixed-size text for the fault path.
struct FixedText {
  char* out;
  std::size_t capacity;
  std::size_t size = 0;

  void add(std::string_view text) noexcept {
    for (char c : text) {
      if (size + 1 >= capacity) break;
      out[size++] = c;
    }
    out[size] = '\0';
  }
  void add_number(int value) noexcept {
    char digits[12];
    int count = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
      digits[count++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 && count < 12);
    while (count > 0)
      add(std::string_view(&digits[--count], 1));
  }
};

void add_demangled(FixedText& text, const char* name) noexcept {
  if (std::strncmp(name, "_Z", 2) == 0 && __gcclibcxx_demangle_callback != nullptr) {
    const std::size_t before = text.size;
    const int status = __gcclibcxx_demangle_callback(
        name,
        [](const char* piece, std::size_t length, void* opaque) {
          static_cast<FixedText*>(opaque)->add(std::string_view(piece, length));
        },
        &text);
    if (status == 0) return;
    text.size = before;
  }
  text.add(name);
}

#ifdef SV_HAVE_LIBBACKTRACE

void ignore_error(void*, const char*, int) {}

backtrace_state* shared_state() {
  static backtrace_state* state = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
  return state;
}

// Only ever set once the state exists; the fault path never creates it.
std::atomic<backtrace_state*> ready_state{nullptr};

struct PcFrames {
  std::vector<SourceFrame>* frames;
};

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

struct FaultSearch {
  FixedText* text;
  bool found = false;
};

int find_own_frame(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto& search = *static_cast<FaultSearch*>(data);
  if (search.found || file == nullptr) return 0;
  std::string_view relative;
  if (!own_source(file, relative) || guard_file(relative)) return 0;
  search.found = true;
  search.text->add(relative);
  search.text->add(":");
  search.text->add_number(line);
  search.text->add(" in ");
  if (function != nullptr) {
    add_demangled(*search.text, function);
  } else {
    search.text->add("?");
  }
  return 1;
}

#endif

}  // namespace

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
    const std::size_t first = frames.size();
    PcFrames sink{&frames};
    backtrace_pcinfo(state, pc, add_frame, ignore_error, &sink);
    if (frames.size() == first) frames.push_back(SourceFrame{});
    SourceFrame& outermost = frames.back();
    if (outermost.function.rfind("_Z", 0) != 0 &&
        outermost.function.find("::") == std::string::npos) {
      backtrace_syminfo(state, pc, add_symbol_name, ignore_error, &outermost);
    }
  }
#else
  frames.resize(pcs.size());
#endif
  return frames;
}

bool own_source(std::string_view file, std::string_view& relative) noexcept {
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
  if (backtrace_state* state = ready_state.load()) {
    FaultSearch search{&text};
    for (const std::uintptr_t pc : pcs) {
      backtrace_pcinfo(state, pc, find_own_frame, ignore_error, &search);
      if (search.found) return;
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
    const int count = capture_pcs(pcs, 4, 0);
    symbolize(std::span<const std::uintptr_t>(pcs, static_cast<std::size_t>(count)));
    ready_state.store(state);
  } catch (...) {
    // Without it, a fault is reported with "?" for its place.
  }
#endif
}

}  // namespace sorrelvox::log
