/*
 * Holds the fixed list of request types and a membership test that also works at compile time. A
 * verb added here needs its own branch in UiServices::handle, which answers "unimplemented" to a
 * kind it does not match.
 */
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace sorrelvox::services {

// The requests UiServices serves, all of them interface-to-core types.
inline constexpr std::array<std::string_view, 18> SERVICE_VERBS = {
    "get_config",           "set_config",         "set_bindings",   "dictionary_get",
    "dictionary_set",       "history_search",     "history_insert", "history_export",
    "history_clear",        "mic_probe",          "set_key",        "test_key",
    "audio_devices",        "cue_test",           "autostart_get",  "autostart_set",
    "capture_hotkey_start", "capture_hotkey_stop"};

// Exact, case-sensitive search. Keep the array's stated size equal to its entries: a larger one
// would add empty names, and an empty type would then match.
constexpr bool is_service_verb(std::string_view type) noexcept {
  return std::find(SERVICE_VERBS.begin(), SERVICE_VERBS.end(), type) != SERVICE_VERBS.end();
}

}  // namespace sorrelvox::services
