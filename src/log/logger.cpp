/*
 * Keeps the tree of named loggers and turns an enabled log call into a Record for the dispatcher.
 * Looking up a name creates the logger and its missing ancestors, and later lookups return the
 * same object. A call passes is_enabled_for first, which needs an active dispatcher and a level at
 * or above the nearest one set on the way up to the root. emit then adds time, thread name and, on
 * request, the current exception, and dispatches before it returns.
 */
#include <map>
#include <memory>
#include <mutex>

#include "log/dispatch.h"
#include "log/failure.h"
#include "log/log.h"
#include "log/no_destructor.h"

namespace sorrelvox::log {
namespace {

// Python-style default until configured: only warnings and worse.
constexpr Level UNCONFIGURED_ROOT_LEVEL = Level::WARNING;

class Registry {
 public:
  Registry() : root_("root", nullptr) { root_.set_level(UNCONFIGURED_ROOT_LEVEL); }

  Logger& root() noexcept { return root_; }

  Logger& get(std::string_view name) {
    if (name.empty()) return root_;
    std::lock_guard lock(mutex_);
    return find_or_make(name);
  }

 private:
  // Call with mutex_ held; the recursion is why the lock is taken in get, as a std::mutex cannot
  // be locked twice by one thread. Asking for "a.b.c" first makes "a", then "a.b". A name such as
  // ".x" has an empty parent part, which the first test maps to the root.
  Logger& find_or_make(std::string_view name) {
    if (name.empty()) return root_;
    if (auto it = loggers_.find(name); it != loggers_.end()) return *it->second;
    const auto dot = name.rfind('.');
    Logger& parent = dot == std::string_view::npos ? root_ : find_or_make(name.substr(0, dot));
    auto made = std::make_unique<Logger>(std::string(name), &parent);
    Logger& logger = *made;
    loggers_.emplace(std::string(name), std::move(made));
    return logger;
  }

  std::mutex mutex_;
  Logger root_;
  // The unique_ptr keeps each Logger at a fixed address, which parent pointers and returned
  // references rely on. std::less<> allows a lookup by string_view without building a string.
  std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers_;
};

Registry& registry() {
  static detail::NoDestructor<Registry> instance;
  return instance.get();
}

}  // namespace

std::string_view to_string(Level level) {
  switch (level) {
    case Level::DEBUG:
      return "DEBUG";
    case Level::INFO:
      return "INFO";
    case Level::WARNING:
      return "WARNING";
    case Level::ERROR:
      return "ERROR";
    case Level::CRITICAL:
      return "CRITICAL";
  }
  // Reached only by a value cast to Level that matches no enumerator.
  return "LEVEL";
}

Logger::Logger(std::string name, Logger* parent) : name_(std::move(name)), parent_(parent) {}

void Logger::set_level(std::optional<Level> level) noexcept {
  // 0 is free to mean "not set" because the levels start at 10. Relaxed order is enough, as no
  // other data is published through this value.
  level_.store(level ? static_cast<int>(*level) : 0, std::memory_order_relaxed);
}

std::optional<Level> Logger::level() const noexcept {
  const int value = level_.load(std::memory_order_relaxed);
  if (value == 0) return std::nullopt;
  return static_cast<Level>(value);
}

Level Logger::effective_level() const noexcept {
  for (const Logger* logger = this; logger != nullptr; logger = logger->parent_) {
    if (auto own = logger->level()) return *own;
  }
  // Reached when the root's own level has been reset to nullopt.
  return UNCONFIGURED_ROOT_LEVEL;
}

bool Logger::is_enabled_for(Level level) const noexcept {
  // The cheap flag comes first, so the walk up the parents is skipped while there is no handler.
  return detail::Dispatcher::instance().active() && level >= effective_level();
}

void Logger::emit(Level level, const Arg& message, std::span<const Arg> args,
                  bool with_exception) noexcept {
  try {
    auto& dispatcher = detail::Dispatcher::instance();
    std::optional<Failure> failure;
    // Must run on the thread that is handling the exception, since the current exception is per
    // thread.
    if (with_exception) failure = describe_current_exception();
    // The record points at the local failure, so a handler must not keep that pointer after its
    // emit returns.
    const Record record{level,
                        name_,
                        message,
                        args,
                        dispatcher.clock().wall_ms(),
                        thread_name(),
                        failure ? &*failure : nullptr};
    dispatcher.dispatch(record);
  } catch (...) {
    // Logging never fails its caller.
  }
}

Logger& root_logger() {
  return registry().root();
}

Logger& get_logger(std::string_view name) {
  return registry().get(name);
}

void add_handler(std::shared_ptr<Handler> handler) {
  detail::Dispatcher::instance().add(std::move(handler));
}

void remove_handler(const Handler* handler) {
  detail::Dispatcher::instance().remove(handler);
}

}  // namespace sorrelvox::log
