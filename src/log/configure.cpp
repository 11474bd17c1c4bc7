/*
 * Sets up the process's logging and takes it down again. Configuring builds a rotating file
 * handler with redaction, hands it and the clock to the one Dispatcher, and then sets the logger
 * levels. The wire debug flag is a separate atomic, which configuring switches off.
 */
#include <atomic>
#include <stdexcept>

#include "log/dispatch.h"
#include "log/libraries.h"
#include "log/log.h"
#include "log/rotating_file_handler.h"

namespace sorrelvox::log {
namespace {

std::atomic<bool> wire_debug_on{false};

// A name that stays inside the folder: no separators, no "." or "..".
void check_plain_file_name(std::string_view name) {
  // Through u8string the bytes are read as UTF-8, whatever the platform's narrow encoding.
  const std::filesystem::path path{std::u8string(name.begin(), name.end())};
  // The character search also refuses a backslash or colon where the path type takes them as
  // ordinary characters.
  if (name.empty() || name == "." || name == ".." || path.has_parent_path() ||
      path.has_root_path() || name.find_first_of("/\\:") != std::string_view::npos) {
    throw std::invalid_argument("log file name must be a plain file name");
  }
}

}  // namespace

bool wire_debug() noexcept {
  return wire_debug_on.load();
}

void set_wire_debug(bool on) noexcept {
  wire_debug_on.store(on);
}

Logger& configure_logging(const std::filesystem::path& folder, Level level,
                          std::string_view file_name) {
  return configure_logging(LogSettings{folder, level, std::string(file_name), nullptr});
}

Logger& configure_logging(const LogSettings& settings) {
  // Checked first, so a refused name leaves no folder behind.
  check_plain_file_name(settings.file_name);
  std::filesystem::create_directories(settings.folder);
  const std::filesystem::path file =
      settings.folder /
      std::filesystem::path(std::u8string(settings.file_name.begin(), settings.file_name.end()));

  auto handler = std::make_shared<RotatingFileHandler>(file);
  // Attached before the dispatcher gets the handler, so no record can reach it unfiltered.
  handler->add_filter(std::make_shared<RedactionFilter>());

  auto& dispatcher = detail::Dispatcher::instance();
  dispatcher.set_clock(settings.clock);
  dispatcher.set_file_handler(std::move(handler));

  Logger& root = root_logger();
  root.set_level(settings.level);
  for (const auto name : LIBRARY_LOGGERS)
    get_logger(name).set_level(Level::WARNING);
  // Comes after the handler is in place, so the warning can go to the new file.
  if (wire_debug_on.exchange(false)) {
    get_logger("sorrelvox.main")
        .warning("network wire debug output was on at start; it has been switched off");
  }
  return root;
}

void shutdown_logging() noexcept {
  auto& dispatcher = detail::Dispatcher::instance();
  dispatcher.clear();
  dispatcher.set_clock(nullptr);
}

}  // namespace sorrelvox::log
