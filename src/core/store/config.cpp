/*
 * Turns a parsed JSON root into a settings record, and a record back into the file's text. Reading
 * starts from a default-constructed record and overwrites a field only when the file's value
 * passes its check, so a bad value costs that one setting and not the whole load. Bindings take a
 * separate route: through normalize_bindings on the way in and bindings_json on the way out.
 * Writing assigns the keys one by one in a fixed order and converts the line ends last.
 */
#include "core/store/config.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace sorrelvox {
namespace {

using nlohmann::ordered_json;
using json = nlohmann::ordered_json;

// An integer of the file that fits the record; booleans and numbers with a
// fraction are no integers.
std::optional<std::int64_t> as_int(const json& value) {
  // Unsigned values are tested first because the library counts them as integers too. A value
  // above 9223372036854775807 would turn negative in the cast, so it is refused.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). A Cyrillic letter of two
// bytes counts once, so the device name limit is one of characters, not bytes.
std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// Reads the known keys one by one; a value of the wrong kind or outside its
// range leaves the default in place and is noted.
class FieldReader {
 public:
  // Keeps a reference to the root and the caller's list pointer, so both must outlive the reader.
  // With a null list, refused values are dropped without a note.
  FieldReader(const json& root, std::vector<std::string>* reset) : root_(root), reset_(reset) {}

  void integer(const char* key, std::int64_t& field, std::int64_t min, std::int64_t max) {
    if (const json* value = find(key)) {
      const auto number = as_int(*value);
      // accept runs the assignment only after a true check, so an empty number is never
      // dereferenced.
      accept(key, number && *number >= min && *number <= max, [&] { field = *number; });
    }
  }

  void boolean(const char* key, bool& field) {
    if (const json* value = find(key)) {
      accept(key, value->is_boolean(), [&] { field = value->get<bool>(); });
    }
  }

  void text(const char* key, std::string& field, bool allow_empty = true) {
    if (const json* value = find(key)) {
      const bool ok =
          value->is_string() && (allow_empty || !value->get_ref<const std::string&>().empty());
      accept(key, ok, [&] { field = value->get<std::string>(); });
    }
  }

  template <std::size_t N>
  void choice(const char* key, std::string& field, const std::string_view (&allowed)[N]) {
    if (const json* value = find(key)) {
      const bool ok = value->is_string() &&
                      std::find(std::begin(allowed), std::end(allowed),
                                value->get_ref<const std::string&>()) != std::end(allowed);
      accept(key, ok, [&] { field = value->get<std::string>(); });
    }
  }

  void device(const char* key, std::optional<std::string>& field) {
    if (const json* value = find(key)) {
      // JSON null is a legitimate value here: it clears the field and is not noted as a reset.
      if (value->is_null()) {
        field.reset();
        return;
      }
      const bool ok = value->is_string() &&
                      char_count(value->get_ref<const std::string&>()) <= MAX_DEVICE_NAME_CHARS;
      accept(key, ok, [&] { field = value->get<std::string>(); });
    }
  }

  void volume(const char* key, double& field) {
    if (const json* value = find(key)) {
      // Integers pass as well, so 1 in the file reads as 1.0. Both ends of the range are allowed.
      const bool ok =
          value->is_number() && value->get<double>() >= 0.0 && value->get<double>() <= 1.0;
      accept(key, ok, [&] { field = value->get<double>(); });
    }
  }

  void text_list(const char* key, std::vector<std::string>& field) {
    if (const json* value = find(key)) {
      // One element that is not a string refuses the whole list, while an empty array passes.
      const bool ok = value->is_array() && std::all_of(value->begin(), value->end(),
                                                       [](const json& v) { return v.is_string(); });
      accept(key, ok, [&] { field = value->get<std::vector<std::string>>(); });
    }
  }

  void counters(const char* key, std::vector<std::pair<std::string, std::int64_t>>& field) {
    if (const json* value = find(key)) {
      bool ok = value->is_object();
      // Pairs are gathered aside and moved into the field only when each count is an integer, so a
      // bad counter leaves the default list whole instead of half replaced.
      std::vector<std::pair<std::string, std::int64_t>> read;
      if (ok) {
        for (const auto& [name, count] : value->items()) {
          const auto number = as_int(count);
          if (!number) {
            ok = false;
            break;
          }
          read.emplace_back(name, *number);
        }
      }
      accept(key, ok, [&] { field = std::move(read); });
    }
  }

 private:
  // Null means the key is absent. Callers then do nothing, so the default stays and the key is not
  // noted as reset.
  const json* find(const char* key) const {
    const auto it = root_.find(key);
    return it == root_.end() ? nullptr : &*it;
  }

  template <class Assign>
  void accept(const char* key, bool ok, Assign assign) {
    if (ok) {
      assign();
    } else if (reset_ != nullptr) {
      reset_->push_back(key);
    }
  }

  const json& root_;
  std::vector<std::string>* reset_;
};

// Writes the known actions first, in ACTIONS order, then the entries whose name matches no action,
// so a binding with an unknown name is still written out.
ordered_json bindings_json(const WireBindings& bindings) {
  ordered_json out = ordered_json::object();
  for (const Action action : ACTIONS) {
    const auto it = bindings.find(to_string(action));
    if (it != bindings.end()) out[it->first] = it->second;
  }
  for (const auto& [name, texts] : bindings) {
    if (!action_from_string(name)) out[name] = texts;
  }
  return out;
}

}  // namespace

ConfigTooNew::ConfigTooNew(std::int64_t found)
    : std::runtime_error("config.json has schema_version " + std::to_string(found) +
                         ", this build understands " + std::to_string(CONFIG_SCHEMA_VERSION)),
      found_(found) {}

Config config_from_json(const json& root, std::vector<std::string>* reset_keys) {
  Config config;
  constexpr std::int64_t ANY_MIN = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t ANY_MAX = std::numeric_limits<std::int64_t>::max();
  static constexpr std::string_view LANGUAGES[] = {"ru", "en"};
  static constexpr std::string_view UI_LANGUAGES[] = {"auto", "ru", "en"};

  FieldReader read(root, reset_keys);
  // The lower end is open: a version of 0 is kept as 0. A version above CONFIG_SCHEMA_VERSION
  // falls back to the default here, so a caller that wants to refuse newer files has to check
  // before this call.
  read.integer("schema_version", config.schema_version, ANY_MIN, CONFIG_SCHEMA_VERSION);
  read.choice("language", config.language, LANGUAGES);
  read.choice("ui_language", config.ui_language, UI_LANGUAGES);
  read.boolean("wizard_done", config.wizard_done);
  read.integer("ptt_code", config.ptt_code, ANY_MIN, ANY_MAX);

  // The legacy single code leads the dictation list only when it is a real
  // integer of the file.
  std::optional<std::int64_t> legacy;
  // Read from the root again because config.ptt_code holds the default when the key is missing or
  // unusable, and that default must not pass for a code from the file.
  if (const auto it = root.find("ptt_code"); it != root.end()) legacy = as_int(*it);
  const auto raw = root.find("bindings");
  // A missing key is handed on as JSON null. The copy to nlohmann::json also changes the object
  // type to one that sorts its keys, so the file's binding order does not reach
  // normalize_bindings.
  config.bindings =
      normalize_bindings(raw != root.end() ? nlohmann::json(*raw) : nlohmann::json(), legacy);

  read.integer("retention_minutes", config.retention_minutes, MIN_RETENTION_MINUTES,
               MAX_RETENTION_MINUTES);
  read.integer("max_hold_ms", config.max_hold_ms, MIN_MAX_HOLD_MS, MAX_MAX_HOLD_MS);
  read.integer("max_clip_ms", config.max_clip_ms, 1, ANY_MAX);
  read.device("audio_input_device", config.audio_input_device);
  read.text_list("audio_input_ranking", config.audio_input_ranking);
  read.text("provider_id", config.provider_id, false);
  read.text("groq_model", config.groq_model, false);
  read.boolean("polish_enabled", config.polish_enabled);
  read.boolean("press_enter_after", config.press_enter_after);
  // A cap of nothing would evict even the audio waiting for the network.
  read.integer("audio_cap_rows", config.audio_cap_rows, 1, ANY_MAX);
  read.integer("audio_cap_bytes", config.audio_cap_bytes, 1, ANY_MAX);
  read.choice("cue_preset", config.cue_preset, CUE_PRESETS);
  read.volume("cue_volume", config.cue_volume);
  read.boolean("cue_start_enabled", config.cue_start_enabled);
  read.boolean("cue_stop_enabled", config.cue_stop_enabled);
  read.counters("usage", config.usage);
  return config;
}

// Keys appear in the order they are assigned, since ordered_json keeps insertion order. A new
// setting needs a line here and a read in config_from_json, or it falls back to its default after
// the next save and load.
std::string serialize_config(const Config& config) {
  ordered_json root = ordered_json::object();
  root["schema_version"] = config.schema_version;
  root["language"] = config.language;
  root["ui_language"] = config.ui_language;
  root["wizard_done"] = config.wizard_done;
  root["ptt_code"] = config.ptt_code;
  root["bindings"] = bindings_json(config.bindings);
  root["retention_minutes"] = config.retention_minutes;
  root["max_hold_ms"] = config.max_hold_ms;
  root["max_clip_ms"] = config.max_clip_ms;
  // An unset device becomes an explicit null, which FieldReader::device reads back as unset.
  root["audio_input_device"] =
      config.audio_input_device ? ordered_json(*config.audio_input_device) : ordered_json();
  root["audio_input_ranking"] = config.audio_input_ranking;
  root["provider_id"] = config.provider_id;
  root["groq_model"] = config.groq_model;
  root["polish_enabled"] = config.polish_enabled;
  root["press_enter_after"] = config.press_enter_after;
  root["audio_cap_rows"] = config.audio_cap_rows;
  root["audio_cap_bytes"] = config.audio_cap_bytes;
  root["cue_preset"] = config.cue_preset;
  root["cue_volume"] = config.cue_volume;
  root["cue_start_enabled"] = config.cue_start_enabled;
  root["cue_stop_enabled"] = config.cue_stop_enabled;
  ordered_json usage = ordered_json::object();
  for (const auto& [name, count] : config.usage)
    usage[name] = count;
  root["usage"] = usage;

  // Line breaks inside strings are escaped, so every raw "\n" is a line end.
  const std::string text = root.dump(2, ' ', false);
  std::string out;
  // The extra sixteenth is an estimate of the added carriage returns; the string still grows if it
  // falls short.
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace sorrelvox
