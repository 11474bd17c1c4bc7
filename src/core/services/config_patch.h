#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/services/json_values.h"
#include "core/store/config.h"

namespace sorrelvox::services {

// The keys set_config may change, in the order the settings list them.
inline constexpr std::string_view PATCHABLE_KEYS[] = {
    "language",       "ui_language",       "wizard_done",       "audio_input_device",
    "polish_enabled", "press_enter_after", "retention_minutes", "max_hold_ms",
    "cue_preset",     "cue_volume",        "cue_start_enabled", "cue_stop_enabled"};

// Why a patch is refused: nullopt when every key is patchable and its value
// passes the key's check; otherwise the first key that does not (the empty
// text when the patch is not a non-empty map). The key may be logged, the
// value never.
std::optional<std::string> patch_refusal(const Json& patch);

// Assigns every key of a patch that patch_refusal accepted.
void apply_patch(Config& config, const Json& patch);

// What get_config and every change answer: the user's settings, the
// bindings of every action in the fixed order, whether a key is stored
// (never the key) and the interface language with "auto" resolved.
Json config_view(const Config& config, bool has_groq_key, std::string_view ui_language_effective);

}  // namespace sorrelvox::services
