#pragma once

// The history window's display rules: pure functions over plain values.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorrelvox::ui {

// Rows asked for by every search.
inline constexpr int HISTORY_PAGE = 100;
inline constexpr int HISTORY_REFRESH_DEBOUNCE_MS = 400;

// The filter codes, in the order of the filter choice; the first is selected
// at start.
inline constexpr std::array<std::string_view, 5> FILTER_KEYS = {"all", "delivered", "clipboard",
                                                                "waiting", "other"};
// Export formats, in the order of the save dialog's file types.
inline constexpr std::array<std::string_view, 3> EXPORT_FORMATS = {"txt", "csv", "json"};

// The status column: a dash for no status, the translated label for one of
// the delivery statuses, the code itself for anything else; a failed
// transcription names its raw error code after a middle dot.
std::string status_label(const std::optional<std::string>& status,
                         const std::optional<std::string>& error_code);

// Whether a row with `status` passes the filter `key` (unknown keys pass all).
bool matches_filter(const std::optional<std::string>& status, std::string_view key);

// Seconds to add to UTC for local wall time at a Unix time in seconds.
using UtcOffset = std::function<std::int64_t(std::int64_t unix_s)>;

// "HH:MM" for a row from today (local time), else "DD.MM HH:MM".
std::string time_label(std::int64_t created_at_ms, std::int64_t now_ms, const UtcOffset& offset);

// The footer line after an insert answered with `status`.
std::string insert_outcome_line(const std::optional<std::string>& status);

// The application column: a dash for none, else the name without one
// trailing ".exe".
std::string app_label(const std::optional<std::string>& target_app);

// A text for a one-line list cell: each line break (CR LF, LF or CR) becomes
// " ↵ ".
std::string one_line(const std::string& text);

// The export format of the dialog's file type `index` ("txt" for an index
// out of range), and the path with ".<format>" appended unless it already
// ends so, compared without regard to case.
std::string_view export_format(int index);
std::string export_path(const std::string& chosen, std::string_view format);

}  // namespace sorrelvox::ui
