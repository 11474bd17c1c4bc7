#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/hooks/binding_wire.h"

namespace sorrelvox {

inline constexpr std::int64_t CONFIG_SCHEMA_VERSION = 1;
// Mouse 4 in the unified key-code space.
inline constexpr std::int64_t DEFAULT_PTT_CODE = 4099;
inline constexpr std::string_view CONFIG_FILE_NAME = "config.json";

// Value ranges a loaded configuration is held to; a value outside them (or
// of the wrong kind) gives way to the field's default.
inline constexpr std::int64_t MIN_RETENTION_MINUTES = 1;
inline constexpr std::int64_t MAX_RETENTION_MINUTES = 10080;
inline constexpr std::int64_t MIN_MAX_HOLD_MS = 1000;
inline constexpr std::int64_t MAX_MAX_HOLD_MS = 3600000;
inline constexpr std::size_t MAX_DEVICE_NAME_CHARS = 255;
inline constexpr std::string_view CUE_PRESETS[] = {"classic", "soft", "bright", "deep", "chirp"};

// Every user setting except API keys, as config.json holds it; fields in the
// file's key order.
struct Config {
  std::int64_t schema_version = CONFIG_SCHEMA_VERSION;
  std::string language = "ru";
  std::string ui_language = "auto";
  bool wizard_done = false;
  // The single dictation code older builds read; kept in step with the
  // bindings on every save.
  std::int64_t ptt_code = DEFAULT_PTT_CODE;
  WireBindings bindings = default_bindings();
  std::int64_t retention_minutes = 60;
  std::int64_t max_hold_ms = 300000;
  std::int64_t max_clip_ms = 1200000;
  std::optional<std::string> audio_input_device;
  std::vector<std::string> audio_input_ranking;
  std::string provider_id = "groq";
  std::string groq_model = "whisper-large-v3-turbo";
  bool polish_enabled = false;
  bool press_enter_after = false;
  std::int64_t audio_cap_rows = 500;
  std::int64_t audio_cap_bytes = 2147483648;
  std::string cue_preset = "classic";
  double cue_volume = 1.0;
  bool cue_start_enabled = true;
  bool cue_stop_enabled = true;
  // Counters in the order the file lists them.
  std::vector<std::pair<std::string, std::int64_t>> usage = {{"words_this_week", 0}};

  friend bool operator==(const Config&, const Config&) = default;
};

// The result of a load.
struct LoadedConfig {
  Config config;
  // The file did not exist and was created from the defaults.
  bool created = false;
  // Where an unparseable file was moved; the caller tells the user.
  std::optional<std::filesystem::path> corrupt_backup;
};

// The file was written by a newer build; it is left untouched.
class ConfigTooNew : public std::runtime_error {
 public:
  explicit ConfigTooNew(std::int64_t found);
  std::int64_t found() const noexcept { return found_; }

 private:
  std::int64_t found_;
};

// Loads config.json. No file: the defaults are written and returned. A file
// that cannot be parsed is moved aside as "config.corrupt-{now_ms}.json" and
// the defaults are written. A newer schema raises ConfigTooNew. Otherwise
// known keys are kept, unknown ones dropped, missing or unusable ones take
// their defaults, and the bindings are normalised; the load writes nothing
// back. `now_ms` (Unix ms) only names a backup. Operating-system failures
// raise std::filesystem::filesystem_error.
LoadedConfig load_config(const std::filesystem::path& path, std::int64_t now_ms);

// Writes the whole record atomically (folder created as needed), after
// bringing `config.ptt_code` in step with the bindings. On failure the file
// is unchanged and std::filesystem::filesystem_error (or a JSON error for
// text that is not UTF-8) is raised; the record keeps its new values.
void save_config(const std::filesystem::path& path, Config& config);

// The file's text for a record: two-space indentation, CR LF line breaks,
// UTF-8 without escapes, no byte-order mark, no final line break.
std::string serialize_config(const Config& config);

// The record a parsed root object stands for (steps after the version
// check). Unusable values are named in `reset_keys` when it is given.
// Parsed with insertion order kept, so counters keep the file's order.
Config config_from_json(const nlohmann::ordered_json& root,
                        std::vector<std::string>* reset_keys = nullptr);

}  // namespace sorrelvox
