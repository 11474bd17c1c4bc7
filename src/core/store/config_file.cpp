/*
 * Loads and saves the settings file, sorting each load into absent, unparseable, too new or
 * usable. The absent and unparseable cases both go through fresh_defaults and save_config, so
 * defaults reach the disk by the same atomic replacement as other saves. The version is checked
 * before config_from_json runs, because that function would take a newer number for a bad value
 * and use the default.
 */
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/store/config.h"
#include "json/bounded_parse.h"
#include "log/log.h"
#include "platform/atomic_file.h"

namespace sorrelvox {
namespace {

using json = nlohmann::ordered_json;

log::Logger& logger() {
  return log::get_logger("sorrelvox.config");
}

// The whole file, or nullopt when the operating system refuses to read it.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[65536];
  // The last read usually comes up short and fails, but gcount still gives the bytes that arrived,
  // so the tail is appended before a zero count ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return text;
}

// The parsed root object, or nullopt for a file that counts as unparseable.
std::optional<json> parse_root(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // The parser would skip a byte-order mark; the file format has none.
  if (text->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // Too deep a file counts as unreadable: converting it would exhaust the stack.
  std::optional<json> root = parse_outside_ordered_json(*text);
  if (!root || !root->is_object()) return std::nullopt;
  // A missing version is accepted, but one such as 1.5 or "1" makes the whole file unparseable.
  // version_of relies on this when it reads the value as an integer.
  if (const auto version = root->find("schema_version");
      version != root->end() && !version->is_number_integer()) {
    return std::nullopt;
  }
  return root;
}

std::int64_t version_of(const json& root) {
  const auto it = root.find("schema_version");
  if (it == root.end()) return 1;
  // Clamped so that a huge version still compares as too new instead of turning negative.
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return INT64_MAX;
  }
  return it->get<std::int64_t>();
}

LoadedConfig fresh_defaults(const std::filesystem::path& path) {
  LoadedConfig loaded;
  save_config(path, loaded.config);
  return loaded;
}

}  // namespace

LoadedConfig load_config(const std::filesystem::path& path, std::int64_t now_ms) {
  std::error_code ec;
  // Links are not followed, so a dangling link counts as present and is not mistaken for a first
  // start.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw std::filesystem::filesystem_error("cannot inspect the configuration file", path, ec);
  }
  if (!std::filesystem::exists(status)) {
    LoadedConfig loaded = fresh_defaults(path);
    loaded.created = true;
    return loaded;
  }

  const std::optional<json> root = parse_root(read_file(path));
  if (!root) {
    std::filesystem::path backup = path;
    backup.replace_filename("config.corrupt-" + std::to_string(now_ms) + ".json");
    // Moved before the defaults are written, so the old content survives; if the move throws,
    // nothing is overwritten.
    std::filesystem::rename(path, backup);
    LoadedConfig loaded = fresh_defaults(path);
    loaded.corrupt_backup = backup;
    return loaded;
  }

  const std::int64_t version = version_of(*root);
  if (version > CONFIG_SCHEMA_VERSION) throw ConfigTooNew(version);

  std::vector<std::string> reset;
  LoadedConfig loaded;
  loaded.config = config_from_json(*root, &reset);
  for (const auto& key : reset) {
    logger().warning("config key %r has an unusable value; its default is used", key);
  }
  return loaded;
}

void save_config(const std::filesystem::path& path, Config& config) {
  // When ptt_code_for gives nothing, the previous code stays.
  if (const auto code = ptt_code_for(config.bindings)) config.ptt_code = *code;
  platform::replace_file_atomically(path, serialize_config(config));
}

}  // namespace sorrelvox
