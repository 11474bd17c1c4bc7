/*
 * Answers the interface's history requests. Search and export read through reader_ and answer on
 * the spot, while insert and clear check their preconditions, hand the work to post and return
 * nullopt, leaving the result to the Answer of the posted function. In each Answer either the JSON
 * result is filled or an error code such as "bad_row" is.
 */
#include <exception>

#include "core/ipc/messages.h"
#include "core/services/dictation_in_flight.h"
#include "core/services/export_path.h"
#include "core/services/history_export.h"
#include "core/services/request_args.h"
#include "core/services/ui_services.h"
#include "platform/atomic_file.h"

namespace sorrelvox::services {
namespace {

Json history_cleared_message() {
  Json message = Json::object();
  message["type"] = "history_cleared";
  return message;
}

}  // namespace

std::optional<Json> UiServices::history_search(const Id& id, const Json& m) {
  // Without an id there is no request to answer, so the page is not even read.
  if (!id) return std::nullopt;
  const HistoryPage page = reader_.page(search_args(m));
  Json rows = Json::array();
  for (const HistoryRow& row : page.rows)
    rows.push_back(row_view(row));
  Json result = Json::object();
  result["rows"] = std::move(rows);
  // A page without a total sends null, which the interface can tell from a real count of 0.
  result["total"] = page.total ? Json(*page.total) : Json();
  return answer(id, {std::move(result), {}});
}

std::optional<Json> UiServices::history_export(const Id& id, const Json& m) {
  const std::string* format_text = text_value(member(m, "format"));
  const std::string* path_text = text_value(member(m, "path"));
  const auto format = format_text ? export_format_from_string(*format_text) : std::nullopt;
  // The format comes first because the path check needs it. A missing or unknown format, a missing
  // path and a refused path all leave target empty and end in the same "bad_path".
  const auto target = format && path_text ? checked_export_path(*path_text, *format) : std::nullopt;
  if (!target) {
    log_.warning("history_export rejected (format or path)");
    return answer(id, {std::nullopt, "bad_path"});
  }
  std::vector<ExportRecord> records;
  for (const HistoryRow& row : reader_.all_oldest_first()) {
    records.push_back({row.created_at, std::string(to_string(row.delivery_status)),
                       row.target_app.value_or(""), row_text(row)});
  }
  try {
    // The whole text is rendered before the replacement is called, so an error in render_export
    // leaves an existing file as it was. An empty history still goes through here and answers with
    // 0 rows.
    platform::replace_file_atomically(*target, render_export(*format, records));
  } catch (const std::exception&) {
    // Type and place only: the error names the path.
    log_.exception("history export failed");
    return answer(id, {std::nullopt, "export_failed"});
  }
  Json result = Json::object();
  result["rows"] = static_cast<std::int64_t>(records.size());
  return answer(id, {std::move(result), {}});
}

std::optional<Json> UiServices::history_insert(const Id& id, const Json& m) {
  const auto row_id = row_id_arg(m);
  if (!row_id) return answer(id, {std::nullopt, "bad_row"});
  // Only the callbacks that insert_row calls unconditionally are required here; it tests play_cue
  // and last_target itself.
  if (!d_.store_get || !d_.clipboard_write || !d_.inserter) {
    return answer(id, {std::nullopt, "unavailable"});
  }
  // The row number is captured by value because the posted function may run after this call has
  // returned.
  if (!post(id, "history_insert", [this, row = *row_id] { return insert_row(row); })) {
    return answer(id, {std::nullopt, "unavailable"});
  }
  return std::nullopt;
}

// Puts the row's text on the clipboard first and pastes second, so without a target the text can
// still be left there for the user. A paste that does not succeed is still a status; missing rows,
// empty texts and exceptions are error codes.
UiServices::Answer UiServices::insert_row(std::int64_t row_id) {
  const std::optional<HistoryRow> row = d_.store_get(row_id);
  if (!row) return {std::nullopt, "not_found"};
  const std::string& words = row_text(*row);
  // Stops before the clipboard write, so an empty row does not replace what the user has copied.
  if (words.empty()) return {std::nullopt, "no_text"};

  const auto cue = [this](Cue c) {
    if (d_.play_cue) d_.play_cue(c);
  };
  const auto status = [](DeliveryStatus s) {
    Json result = Json::object();
    result["status"] = std::string(to_string(s));
    return Answer{std::move(result), {}};
  };
  const std::optional<Target> target = d_.last_target ? d_.last_target() : std::nullopt;
  try {
    const Transcript text = d_.inserter->prepare_text(target, Transcript(words));
    const auto token = d_.clipboard_write(text);
    // Caught below, so a busy clipboard is answered as "insert_failed".
    if (!token) throw std::runtime_error("the clipboard stayed busy");
    if (!target) {
      cue(Cue::CLIPBOARD);
      return status(DeliveryStatus::LEFT_ON_CLIPBOARD);
    }
    const DeliveryReport report = d_.inserter->insert(*target, *token, text);
    if (report.ok) return status(report.status);
    cue(Cue::CLIPBOARD);
    return status(report.failure ? report.failure->status : DeliveryStatus::LEFT_ON_CLIPBOARD);
  } catch (const std::exception&) {
    log_.exception("history insert failed");
    cue(Cue::CLIPBOARD);
    return {std::nullopt, "insert_failed"};
  }
}

std::optional<Json> UiServices::history_clear(const Id& id) {
  if (!d_.clear_history) return answer(id, {std::nullopt, "unavailable"});
  const bool posted = post(id, "history_clear", [this]() -> Answer {
    ClearResult cleared;
    try {
      cleared = d_.clear_history();
    } catch (const DictationInFlight&) {
      log_.info("history clear refused: a dictation is in flight");
      return {std::nullopt, "busy"};
    } catch (const std::exception&) {
      log_.exception("history clear failed");
      return {std::nullopt, "clear_failed"};
    }
    log_.info("history cleared: %d rows, %d audio files", cleared.rows_deleted,
              cleared.files_deleted);
    // Reached only after a successful clear. The notice goes out before this request's own result
    // is returned.
    if (d_.send) d_.send(history_cleared_message());
    Json result = Json::object();
    result["rows"] = cleared.rows_deleted;
    result["files"] = cleared.files_deleted;
    return {std::move(result), {}};
  });
  if (!posted) return answer(id, {std::nullopt, "unavailable"});
  return std::nullopt;
}

}  // namespace sorrelvox::services
