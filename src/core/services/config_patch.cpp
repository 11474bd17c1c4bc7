/*
 * Checks a settings patch, writes it into a Config and renders a Config as JSON for the interface.
 * The order of calls matters: patch_refusal must have accepted a patch before apply_patch sees it,
 * because apply_patch reads each value as its expected type without checking again. A key that
 * becomes patchable needs a place in PATCHABLE_KEYS, a check in value_ok unless it is a switch,
 * and an assignment in apply_patch.
 */
#include "core/services/config_patch.h"

#include <algorithm>
#include <iterator>

#include "core/hooks/binding.h"
#include "unicode/utf8.h"

namespace sorrelvox::services {
namespace {

constexpr std::string_view LANGUAGES[] = {"ru", "en"};
constexpr std::string_view UI_LANGUAGES[] = {"auto", "ru", "en"};

// The array is taken by reference so that N is deduced and lists of different lengths can share
// this. The type test comes first because get_ref throws when the value is not a string. The match
// is exact, case included.
template <std::size_t N>
bool one_of(const Json& value, const std::string_view (&allowed)[N]) {
  return value.is_string() && std::find(std::begin(allowed), std::end(allowed),
                                        value.get_ref<const std::string&>()) != std::end(allowed);
}

// Both bounds are included. A number written with a fraction, even 5.0, yields no integer and is
// refused; an unsigned value beyond the signed range arrives as the largest signed one and is then
// compared with high.
bool integer_in(const Json& value, std::int64_t low, std::int64_t high) {
  const auto number = integer_value(value);
  return number && *number >= low && *number <= high;
}

// Expects a key that has already passed patchable: any key not named here is treated as a switch,
// so an unknown key with a boolean value would be accepted.
bool value_ok(std::string_view key, const Json& value) {
  if (key == "language") return one_of(value, LANGUAGES);
  if (key == "ui_language") return one_of(value, UI_LANGUAGES);
  if (key == "cue_preset") return one_of(value, CUE_PRESETS);
  // Null is a legal value and clears the chosen device. The length limit is applied to
  // unicode::char_count, not to the size in bytes.
  if (key == "audio_input_device") {
    return value.is_null() ||
           (value.is_string() &&
            unicode::char_count(value.get_ref<const std::string&>()) <= MAX_DEVICE_NAME_CHARS);
  }
  if (key == "retention_minutes") {
    return integer_in(value, MIN_RETENTION_MINUTES, MAX_RETENTION_MINUTES);
  }
  if (key == "max_hold_ms") return integer_in(value, MIN_MAX_HOLD_MS, MAX_MAX_HOLD_MS);
  // Integers pass as well, so 0 and 1 are accepted next to 0.5.
  if (key == "cue_volume") {
    return value.is_number() && value.get<double>() >= 0.0 && value.get<double>() <= 1.0;
  }
  // The remaining patchable keys are the switches.
  return value.is_boolean();
}

bool patchable(std::string_view key) {
  return std::find(std::begin(PATCHABLE_KEYS), std::end(PATCHABLE_KEYS), key) !=
         std::end(PATCHABLE_KEYS);
}

}  // namespace

std::optional<std::string> patch_refusal(const Json& patch) {
  if (!patch.is_object() || patch.empty()) return std::string();
  for (const auto& [key, value] : patch.items()) {
    // The key is tested before its value because value_ok accepts booleans for keys it does not
    // know: "ptt_code": true would pass value_ok and is stopped only by patchable.
    if (!patchable(key) || !value_ok(key, value)) return key;
  }
  return std::nullopt;
}

// Keys missing from the patch keep their present value, and a key without a branch is skipped
// silently. The integer fields dereference integer_value directly, which relies on integer_in
// having found a number there earlier.
void apply_patch(Config& config, const Json& patch) {
  for (const auto& [key, value] : patch.items()) {
    if (key == "language")
      config.language = value.get<std::string>();
    else if (key == "ui_language")
      config.ui_language = value.get<std::string>();
    else if (key == "wizard_done")
      config.wizard_done = value.get<bool>();
    else if (key == "audio_input_device") {
      config.audio_input_device =
          value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
    } else if (key == "polish_enabled")
      config.polish_enabled = value.get<bool>();
    else if (key == "press_enter_after")
      config.press_enter_after = value.get<bool>();
    else if (key == "retention_minutes")
      config.retention_minutes = *integer_value(value);
    else if (key == "max_hold_ms")
      config.max_hold_ms = *integer_value(value);
    else if (key == "cue_preset")
      config.cue_preset = value.get<std::string>();
    else if (key == "cue_volume")
      config.cue_volume = value.get<double>();
    else if (key == "cue_start_enabled")
      config.cue_start_enabled = value.get<bool>();
    else if (key == "cue_stop_enabled")
      config.cue_stop_enabled = value.get<bool>();
  }
}

Json config_view(const Config& config, bool has_groq_key, std::string_view ui_language_effective) {
  Json bindings = Json::object();
  // Walks the fixed list of actions rather than the stored map: an action without an entry still
  // appears, with an empty list, and a stored name that is no action is left out.
  for (const Action action : ACTIONS) {
    const std::string name(to_string(action));
    const auto found = config.bindings.find(name);
    bindings[name] = found == config.bindings.end() ? Json::array() : Json(found->second);
  }
  // Json keeps insertion order, so the order of these assignments is the order of the members in
  // the answer.
  Json view = Json::object();
  view["language"] = config.language;
  view["ui_language"] = config.ui_language;
  view["wizard_done"] = config.wizard_done;
  view["ptt_code"] = config.ptt_code;
  view["bindings"] = std::move(bindings);
  view["audio_input_device"] =
      config.audio_input_device ? Json(*config.audio_input_device) : Json(nullptr);
  view["groq_model"] = config.groq_model;
  view["polish_enabled"] = config.polish_enabled;
  view["press_enter_after"] = config.press_enter_after;
  view["retention_minutes"] = config.retention_minutes;
  view["max_hold_ms"] = config.max_hold_ms;
  view["cue_preset"] = config.cue_preset;
  view["cue_volume"] = config.cue_volume;
  view["cue_start_enabled"] = config.cue_start_enabled;
  view["cue_stop_enabled"] = config.cue_stop_enabled;
  view["has_groq_key"] = has_groq_key;
  view["ui_language_effective"] = std::string(ui_language_effective);
  return view;
}

}  // namespace sorrelvox::services
