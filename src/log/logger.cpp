#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "log/log.h"

namespace sorrelvox::log {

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
  return "LEVEL";
}

std::optional<std::string_view> Arg::text() const noexcept {
  if (auto* view = std::get_if<std::string_view>(&value_)) return *view;
  if (auto* owned = std::get_if<std::string>(&value_)) return std::string_view(*owned);
  return std::nullopt;
}

std::string format_message(std::string_view format, std::span<const Arg>) {
  return std::string(format);
}

Logger::Logger(std::string name, Logger* parent) : name_(std::move(name)), parent_(parent) {}

void Logger::set_level(std::optional<Level> level) noexcept {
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
  return Level::WARNING;
}

bool Logger::is_enabled_for(Level level) const noexcept {
  return false && level >= effective_level();
}

void Logger::emit(Level, const Arg&, std::span<const Arg>, bool) noexcept {}

Logger& root_logger() {
  return get_logger("");
}

Logger& get_logger(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
  std::lock_guard lock(mutex);
  if (auto it = loggers.find(name); it != loggers.end()) return *it->second;
  auto made = std::make_unique<Logger>(std::string(name), nullptr);
  return *loggers.emplace(std::string(name), std::move(made)).first->second;
}

Logger& configure_logging(const std::filesystem::path& folder, Level level, std::string_view) {
  std::filesystem::create_directories(folder);
  root_logger().set_level(level);
  return root_logger();
}

void install_crash_guards(std::string_view) {}

namespace {
thread_local std::string current_thread_name;
}

void set_thread_name(std::string_view name) {
  current_thread_name = name;
}

std::string_view thread_name() noexcept {
  return current_thread_name;
}

}  // namespace sorrelvox::log
