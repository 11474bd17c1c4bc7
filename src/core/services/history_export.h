#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelvox::services {

// The file formats of a history export; the values are the request's
// `format` and the file's extension.
enum class ExportFormat { CSV, TXT, JSON };

std::string_view to_string(ExportFormat format) noexcept;
// nullopt for anything but "csv", "txt" and "json".
std::optional<ExportFormat> export_format_from_string(std::string_view text) noexcept;

// One exported row, in the file's field order. `text` is what the user said:
// it goes to the file and nowhere else.
struct ExportRecord {
  std::int64_t created_at_ms = 0;  // Unix ms
  std::string status;
  std::string target_app;
  std::string text;
};

// The row's time as ISO 8601 in UTC with a "+00:00" offset; six digits of
// microseconds follow the seconds only when there is a fraction
// ("2024-05-01T12:00:00+00:00", "2024-05-01T12:00:00.250000+00:00").
std::string export_timestamp(std::int64_t unix_ms);

// The whole file, UTF-8 without a byte-order mark. JSON: an array of
// objects indented by two spaces, characters as themselves ("[]" when
// empty). CSV: a header and one line per record, fields quoted only when
// they hold a comma, a quote, CR or LF, every line ending in CR LF. TXT: per
// record "[time] app (status)" and the text, blocks separated by an empty
// line. Pure.
std::string render_export(ExportFormat format, const std::vector<ExportRecord>& records);

}  // namespace sorrelvox::services
