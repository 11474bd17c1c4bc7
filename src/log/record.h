#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace sorrelvox::log {

// What is known of a caught or unhandled exception: its type and where it was
// thrown. Never its message: that can be the very secret the log must not hold.
struct Failure {
  std::string type;  // demangled: "std::runtime_error"
  // The program's own source frames of the throw, innermost first, each as
  // "file:line in function".
  std::vector<std::string> frames;

  // The innermost frame, "?" when none is known.
  std::string where() const { return frames.empty() ? std::string("?") : frames.front(); }
};

// One log call as the handlers see it. The views are valid only during the
// handler call.
struct Record {
  Level level;
  std::string_view logger;
  const Arg& message;
  std::span<const Arg> args;
  std::int64_t wall_ms;
  std::string_view thread;
  const Failure* failure = nullptr;

  // True when the message or any argument is a sensitive value.
  bool carries_sensitive() const noexcept;
  // The message with its arguments filled in, on one printable line.
  std::string text() const;
};

class Filter {
 public:
  virtual ~Filter() = default;
  virtual bool passes(const Record& record) const = 0;
};

// Passes a record only if neither its message nor any argument is sensitive.
// A record that carries one is dropped whole: no masked line is written.
class RedactionFilter final : public Filter {
 public:
  bool passes(const Record& record) const override { return !record.carries_sensitive(); }
};

// A destination of records. Handlers are called one record at a time, under
// the logging lock, so an implementation needs no lock of its own for emit.
class Handler {
 public:
  virtual ~Handler() = default;

  void add_filter(std::shared_ptr<const Filter> filter);
  bool accepts(const Record& record) const;

  virtual void emit(const Record& record) = 0;

 private:
  std::vector<std::shared_ptr<const Filter>> filters_;
};

// Handlers receive every record that passes the level of the logger it was
// logged on (all loggers hand their records up to the root's handlers).
void add_handler(std::shared_ptr<Handler> handler);
void remove_handler(const Handler* handler);

// The full text a file handler writes for a record: the line
// "2026-12-17 09:17:19,123 INFO sorrelvox.driver message", then, for a record
// with a failure, its type and frames on further lines; every line ends CR LF.
std::string format_record(const Record& record);

}  // namespace sorrelvox::log
