#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "log/dispatch.h"
#include "log/failure.h"
#include "log/log.h"
#include "log/stack.h"
#include "log/timestamp.h"
#include "platform/error_mode.h"
#include "platform/fatal_faults.h"

namespace sorrelvox::log {
namespace {

constexpr std::string_view CRASH_LOGGER = "sorrelvox.crash";
// How long a failing thread waits for the log lock before writing directly.
constexpr std::chrono::milliseconds LOCK_PATIENCE{1000};
// How long a second failing thread gives the first to end the process.
constexpr std::chrono::seconds SECOND_FAILURE_GRACE{5};

// Plain storage: the fault handler reads it.
constexpr std::size_t MAX_ROLE_BYTES = 31;
char role_chars[MAX_ROLE_BYTES + 1] = "?";
std::atomic<std::size_t> role_size{1};

// The thread that ran static initialisation: the main flow.
const std::thread::id main_thread = std::this_thread::get_id();

// At most one report per process: the first failure ends it.
std::atomic<bool> crash_reported{false};

std::string_view role() noexcept {
  return std::string_view(role_chars, role_size.load());
}

bool on_main_thread() noexcept {
  return std::this_thread::get_id() == main_thread;
}

std::string_view thread_label() noexcept {
  const std::string_view name = thread_name();
  return name.empty() ? std::string_view("?") : name;
}

// Writes one crash line; the log lock is used when it can be had, so the
// line takes part in rotation; otherwise the line goes straight to the file.
void write_crash_line(const std::string& type, const std::string& where) noexcept {
  try {
    const bool main = on_main_thread();
    const std::string_view format =
        main ? "unhandled %s in %s at %s" : "unhandled %s in %s thread %s at %s";
    const Arg message{format};
    const Arg with_thread[] = {make_arg(type), make_arg(role()), make_arg(thread_label()),
                               make_arg(where)};
    const Arg without_thread[] = {make_arg(type), make_arg(role()), make_arg(where)};
    const std::span<const Arg> args =
        main ? std::span<const Arg>(without_thread) : std::span<const Arg>(with_thread);
    auto& dispatcher = detail::Dispatcher::instance();
    const Record record{Level::ERROR,  CRASH_LOGGER, message, args, dispatcher.clock().wall_ms(),
                        thread_name(), nullptr};
    if (dispatcher.dispatch_within(record, LOCK_PATIENCE)) return;
    const std::string line = format_record(record);
    platform::append_raw(detail::crash_file(), line.data(), line.size());
  } catch (...) {
    // Nothing more can be done for a failing process.
  }
}

void report_current_exception() noexcept {
  std::string type = "std::terminate";
  std::string where = "?";
  try {
    std::vector<std::string> frames;
    if (abi::__cxa_current_exception_type() != nullptr) {
      Failure failure = describe_current_exception();
      type = std::move(failure.type);
      frames = std::move(failure.frames);
    }
    // Unknown throw site: where terminate was reached is the next best.
    if (frames.empty()) frames = current_stack_frames();
    if (!frames.empty()) where = frames.front();
  } catch (...) {
  }
  write_crash_line(type, where);
}

[[noreturn]] void on_terminate() noexcept {
  if (crash_reported.exchange(true)) {
    std::this_thread::sleep_for(SECOND_FAILURE_GRACE);
  } else {
    report_current_exception();
  }
  std::_Exit(EXIT_FAILURE);
}

// Fixed-size line assembly for the fault handler.
struct FaultLine {
  char text[1024];
  std::size_t size = 0;

  void add(std::string_view piece) noexcept {
    for (char c : piece) {
      if (size >= sizeof text - 2) break;
      // A name is never allowed to break the line.
      text[size++] = (c == '\r' || c == '\n') ? ' ' : c;
    }
  }
  void end() noexcept {
    text[size++] = '\r';
    text[size++] = '\n';
  }
};

void on_fault(const platform::FatalFault& fault) noexcept {
  if (crash_reported.exchange(true)) return;
  std::uintptr_t pcs[MAX_TRACE_FRAMES];
  const int count = capture_pcs(pcs, MAX_TRACE_FRAMES, 0);
  char where[512];
  where_in_fault(std::span<const std::uintptr_t>(pcs, static_cast<std::size_t>(count)), where,
                 sizeof where);

  char stamp[TIMESTAMP_CHARS];
  format_timestamp(detail::Dispatcher::instance().clock().wall_ms(), remembered_utc_offset_s(),
                   stamp);
  FaultLine line;
  line.add(std::string_view(stamp, TIMESTAMP_CHARS));
  line.add(" ERROR ");
  line.add(CRASH_LOGGER);
  line.add(" unhandled ");
  line.add(fault.name);
  line.add(" in ");
  line.add(role());
  if (!on_main_thread()) {
    line.add(" thread ");
    line.add(thread_label());
  }
  line.add(" at ");
  line.add(where);
  line.end();
  platform::append_raw(detail::crash_file(), line.text, line.size);
}

}  // namespace

void install_crash_guards(std::string_view new_role) {
  const std::string_view kept = new_role.substr(0, MAX_ROLE_BYTES);
  role_size.store(0);
  kept.copy(role_chars, kept.size());
  role_size.store(kept.size());

  if (!platform::suppress_crash_dumps()) get_logger(CRASH_LOGGER).debug("SetErrorMode unavailable");
  prepare_symbolizer();
  // Remember the local offset for fault lines written before any record.
  utc_offset_at(detail::Dispatcher::instance().clock().wall_ms());
  std::set_terminate(on_terminate);
  platform::install_fatal_fault_handler(on_fault);
}

void log_unhandled_exception() noexcept {
  report_current_exception();
}

}  // namespace sorrelvox::log
