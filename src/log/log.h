#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "log/sensitive.h"
#include "platform/clock.h"

// windows.h (through wingdi.h) defines ERROR as a macro; a file that includes
// it first still gets the level by its name here, and the macro back after.
#pragma push_macro("ERROR")
#undef ERROR

namespace sorrelvox::log {

enum class Level { DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40, CRITICAL = 50 };

// "DEBUG", "INFO", "WARNING", "ERROR" or "CRITICAL".
std::string_view to_string(Level level);

// A log file is rotated before a record would take it to this size.
inline constexpr std::uintmax_t LOG_ROTATION_BYTES = 2097152;
// Rotated files kept besides the live one.
inline constexpr int LOG_ROTATION_COUNT = 5;

// One argument of a log call, captured as a plain value. Sensitive values are
// captured only as a marker, so their contents never reach the formatter.
class Arg {
 public:
  struct None {};
  struct Redacted {};
  using Value = std::variant<None, bool, std::int64_t, std::uint64_t, double, std::string_view,
                             std::string, const void*, Redacted>;

  Arg() = default;
  explicit Arg(Value value) : value_(std::move(value)) {}

  const Value& value() const noexcept { return value_; }
  bool is_sensitive() const noexcept { return std::holds_alternative<Redacted>(value_); }
  // The text of a string value, nullopt for anything else.
  std::optional<std::string_view> text() const noexcept;

 private:
  Value value_;
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
concept HasToString = requires(const T& v) {
  { to_string(v) } -> std::convertible_to<std::string_view>;
};

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
  os << v;
};

// Renders through operator<<; a throwing or failing insertion gives a marker
// instead of an exception on a logging path.
template <class T>
Arg streamed(const T& value) noexcept {
  try {
    std::ostringstream out;
    out << value;
    return Arg(out.str());
  } catch (...) {
    return Arg(std::string_view("<unprintable>"));
  }
}

}  // namespace detail

template <class T>
Arg make_arg(const T& value) noexcept {
  using D = std::remove_cvref_t<T>;
  if constexpr (SensitiveValue<D>) {
    return Arg(Arg::Redacted{});
  } else if constexpr (std::is_same_v<D, Arg>) {
    return value;
  } else if constexpr (std::is_same_v<D, bool>) {
    return Arg(value);
  } else if constexpr (std::is_same_v<D, char>) {
    return Arg(std::string(1, value));
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    return Arg(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<D>) {
    return Arg(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_floating_point_v<D>) {
    return Arg(static_cast<double>(value));
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    return Arg();
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return value == nullptr ? Arg() : Arg(std::string_view(value));
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    return Arg(std::string_view(value));
  } else if constexpr (std::is_same_v<D, std::filesystem::path>) {
    return detail::streamed(value.generic_string());
  } else if constexpr (detail::is_optional<D>::value) {
    return value.has_value() ? make_arg(*value) : Arg();
  } else if constexpr (std::is_enum_v<D> && detail::HasToString<D>) {
    return Arg(std::string_view(to_string(value)));
  } else if constexpr (std::is_enum_v<D>) {
    return Arg(static_cast<std::int64_t>(static_cast<std::underlying_type_t<D>>(value)));
  } else if constexpr (std::is_pointer_v<D>) {
    return Arg(static_cast<const void*>(value));
  } else if constexpr (detail::Streamable<D>) {
    return detail::streamed(value);
  } else {
    static_assert(detail::Streamable<D>, "a log argument needs a plain value or operator<<");
  }
}

// Fills a printf-style message: %s text, %d decimal, %X upper-case hex,
// %r text in single quotes (other values in their plain form), %% a percent
// sign. Never throws: a malformed directive (a width or precision of more
// than three digits included) or a count mismatch renders visibly instead.
// Sensitive arguments render as REDACTED.
std::string format_message(std::string_view format, std::span<const Arg> args);

// A named logger. Names are dotted ("sorrelvox.driver"); a logger without a
// level of its own takes its parent's. Every method is thread-safe.
class Logger {
 public:
  explicit Logger(std::string name, Logger* parent);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const std::string& name() const noexcept { return name_; }
  Logger* parent() const noexcept { return parent_; }

  // nullopt: take the parent's level.
  void set_level(std::optional<Level> level) noexcept;
  std::optional<Level> level() const noexcept;
  Level effective_level() const noexcept;
  // True when a record of `level` would reach a handler: logging is
  // configured and the level passes this logger's effective level.
  bool is_enabled_for(Level level) const noexcept;

  template <class M, class... A>
  void debug(const M& message, const A&... args) noexcept {
    log(Level::DEBUG, message, args...);
  }
  template <class M, class... A>
  void info(const M& message, const A&... args) noexcept {
    log(Level::INFO, message, args...);
  }
  template <class M, class... A>
  void warning(const M& message, const A&... args) noexcept {
    log(Level::WARNING, message, args...);
  }
  template <class M, class... A>
  void error(const M& message, const A&... args) noexcept {
    log(Level::ERROR, message, args...);
  }
  template <class M, class... A>
  void critical(const M& message, const A&... args) noexcept {
    log(Level::CRITICAL, message, args...);
  }
  // ERROR, followed by the current exception's type and the place it was
  // thrown; never its message. Call inside a catch block.
  template <class M, class... A>
  void exception(const M& message, const A&... args) noexcept {
    if (!is_enabled_for(Level::ERROR)) return;
    const std::array<Arg, sizeof...(A)> captured{make_arg(args)...};
    emit(Level::ERROR, make_arg(message), captured, true);
  }

  template <class M, class... A>
  void log(Level level, const M& message, const A&... args) noexcept {
    if (!is_enabled_for(level)) return;
    const std::array<Arg, sizeof...(A)> captured{make_arg(args)...};
    emit(level, make_arg(message), captured, false);
  }

 private:
  void emit(Level level, const Arg& message, std::span<const Arg> args,
            bool with_exception) noexcept;

  const std::string name_;
  Logger* const parent_;
  // 0 means "take the parent's".
  std::atomic<int> level_{0};
};

// The logger of that name, created on first use; "" is the root logger. The
// reference stays valid for the whole process.
Logger& get_logger(std::string_view name);
Logger& root_logger();

// Starts the log file `folder`/`file_name` (folder created with parents),
// rotating, UTF-8, CR LF lines, records carrying sensitive values dropped.
// Sets the root level and limits the libraries' loggers to WARNING. Calling
// it again replaces the file. Throws std::filesystem::filesystem_error when
// the folder or the file cannot be made, std::invalid_argument when
// `file_name` is not a plain file name.
Logger& configure_logging(const std::filesystem::path& folder, Level level = Level::INFO,
                          std::string_view file_name = "core.log");

struct LogSettings {
  std::filesystem::path folder;
  Level level = Level::INFO;
  std::string file_name = "core.log";
  // The clock stamping the lines; nullptr for the system clock. Must outlive
  // the logging configuration.
  const platform::Clock* clock = nullptr;
};
Logger& configure_logging(const LogSettings& settings);

// Closes the log file and removes every handler: records go nowhere again.
void shutdown_logging() noexcept;

// Takes over unhandled exceptions (main flow and every thread, including
// threads started earlier) and fatal signals: each leaves one ERROR line
// under "sorrelvox.crash", "unhandled %s in %s at %s" (type, role, place) or
// "unhandled %s in %s thread %s at %s" (with the thread's name, "?" when it
// has none), and nothing else of the failure; then the process ends with a
// failure exit status. Also keeps the system from writing a crash dump.
// Calling it again installs the same guards again.
void install_crash_guards(std::string_view role);

// The same line for an exception that a thread caught at its top and will
// not survive (call inside the catch block); the process goes on.
void log_unhandled_exception() noexcept;

// Names the calling thread for the log and the crash guards ("sorrelvox-stt")
// and, best effort, for the operating system. Call first in every thread.
void set_thread_name(std::string_view name);
// The calling thread's name, "" when it was never named.
std::string_view thread_name() noexcept;

}  // namespace sorrelvox::log

#pragma pop_macro("ERROR")
