/*
 * Renders history records as one string in CSV, TXT or JSON. render_export picks the renderer, and
 * all three take their times from export_timestamp, so a record shows the same time in each
 * format. The whole result is built in memory; writing it to disk is left to the caller.
 */
#include "core/services/history_export.h"

#include <chrono>
#include <cstdio>

#include "core/services/json_values.h"

namespace sorrelvox::services {
namespace {

// The order must match the fields array in render_csv, which is filled by position.
constexpr std::string_view CSV_HEADER[] = {"created_at", "status", "target_app", "text"};

// The remainder keeps the result at exactly two digits: 5 gives "05".
std::string two(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
  return buffer;
}

// Inside a quoted field each quote is doubled, so a reader can tell it from the closing one: say
// "hi" becomes "say ""hi""" with the outer quotes added.
void csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The parameter's type fixes the width, so a header or row with another number of columns does not
// compile.
void csv_line(std::string& out, const std::string_view (&fields)[4]) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) out += ',';
    csv_field(out, fields[i]);
  }
  out += "\r\n";
}

std::string render_csv(const std::vector<ExportRecord>& records) {
  std::string out;
  csv_line(out, CSV_HEADER);
  for (const ExportRecord& r : records) {
    // Needs a name of its own: fields holds only views, and a view of a temporary string would
    // dangle before csv_line reads it.
    const std::string when = export_timestamp(r.created_at_ms);
    const std::string_view fields[4] = {when, r.status, r.target_app, r.text};
    csv_line(out, fields);
  }
  return out;
}

std::string render_txt(const std::vector<ExportRecord>& records) {
  std::string out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ExportRecord& r = records[i];
    // The extra line break goes before each record but the first. Together with the one that ends
    // the text it makes the empty line between blocks, and none is left at the end of the file.
    if (i > 0) out += '\n';
    out += '[';
    out += export_timestamp(r.created_at_ms);
    out += "] ";
    out += r.target_app;
    out += " (";
    out += r.status;
    out += ")\n";
    out += r.text;
    out += '\n';
  }
  return out;
}

std::string render_json(const std::vector<ExportRecord>& records) {
  Json array = Json::array();
  for (const ExportRecord& r : records) {
    Json record = Json::object();
    record["created_at"] = export_timestamp(r.created_at_ms);
    record["status"] = r.status;
    record["target_app"] = r.target_app;
    record["text"] = r.text;
    array.push_back(std::move(record));
  }
  // Stored text is valid UTF-8; should a byte not be, it is replaced rather
  // than failing the whole export.
  return array.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string_view to_string(ExportFormat format) noexcept {
  switch (format) {
    case ExportFormat::CSV:
      return "csv";
    case ExportFormat::TXT:
      return "txt";
    case ExportFormat::JSON:
      return "json";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new format is not handled.
  return "csv";
}

std::optional<ExportFormat> export_format_from_string(std::string_view text) noexcept {
  // Compares with to_string, so both directions share one spelling; the match is case-sensitive. A
  // new format must be added to this list too, or it will not be recognised.
  for (const ExportFormat f : {ExportFormat::CSV, ExportFormat::TXT, ExportFormat::JSON}) {
    if (to_string(f) == text) return f;
  }
  return std::nullopt;
}

std::string export_timestamp(std::int64_t unix_ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> at{milliseconds(unix_ms)};
  // floor rather than a cast, which would round towards zero and give times before 1970 the wrong
  // day. For -1 ms the day is 1969-12-31 and in_day is 86399999 ms, printed as 23:59:59.999000.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const auto in_day = at - day;
  const auto h = duration_cast<hours>(in_day);
  const auto m = duration_cast<minutes>(in_day - h);
  const auto s = duration_cast<seconds>(in_day - h - m);
  const auto ms = duration_cast<milliseconds>(in_day - h - m - s).count();

  char buffer[48];
  std::snprintf(
      buffer, sizeof buffer, "%04d-%s-%sT%s:%s:%s", static_cast<int>(date.year()),
      two(static_cast<unsigned>(date.month())).c_str(),
      two(static_cast<unsigned>(date.day())).c_str(), two(static_cast<unsigned>(h.count())).c_str(),
      two(static_cast<unsigned>(m.count())).c_str(), two(static_cast<unsigned>(s.count())).c_str());
  std::string out = buffer;
  if (ms != 0) {
    // Milliseconds are scaled to microseconds and padded to six digits: 250 gives ".250000" and 7
    // gives ".007000".
    std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(ms) * 1000);
    out += buffer;
  }
  out += "+00:00";
  return out;
}

std::string render_export(ExportFormat format, const std::vector<ExportRecord>& records) {
  switch (format) {
    case ExportFormat::CSV:
      return render_csv(records);
    case ExportFormat::TXT:
      return render_txt(records);
    case ExportFormat::JSON:
      return render_json(records);
  }
  return {};
}

}  // namespace sorrelvox::services
