/*
 * Reads history rows over one kept connection and turns a row into JSON. Both public readers take
 * the mutex first and hold it until their rows are copied out, so calls from several threads run
 * one after another.
 */
#include "core/services/history_reader.h"

#include <algorithm>
#include <limits>

#include "core/store/db.h"
#include "core/store/history.h"

namespace sorrelvox::services {

// Takes no lock itself, so the caller must hold mutex_. If opening throws, conn_ stays empty and
// the next call tries again.
db::Connection& HistoryReader::connection() {
  if (!conn_) conn_.emplace(db::connect_read_only(db_path_));
  return *conn_;
}

HistoryPage HistoryReader::page(const SearchArgs& args) {
  const std::lock_guard guard(mutex_);
  HistoryStore store(connection());
  if (!args.query.empty()) return {store.search(args.query, args.limit, args.offset), std::nullopt};
  HistoryPage page{store.recent(args.limit, args.offset), std::nullopt};
  // Counts the whole table, whatever the limit and offset.
  page.total = connection().query_int("SELECT COUNT(*) FROM history");
  return page;
}

std::vector<HistoryRow> HistoryReader::all_oldest_first() {
  const std::lock_guard guard(mutex_);
  HistoryStore store(connection());
  // The largest limit stands for no limit. recent gives the newest rows first, hence the reversal.
  std::vector<HistoryRow> rows = store.recent(std::numeric_limits<std::int64_t>::max(), 0);
  std::reverse(rows.begin(), rows.end());
  return rows;
}

// The reference points into row or to the static empty string, so it must not outlive the row. A
// final text that is present but empty also falls back to the raw text.
const std::string& row_text(const HistoryRow& row) {
  static const std::string none;
  if (row.text_final && !row.text_final->empty()) return row.text_final->value();
  if (row.text_raw && !row.text_raw->empty()) return row.text_raw->value();
  return none;
}

Json row_view(const HistoryRow& row) {
  Json view = Json::object();
  view["id"] = row.id;
  view["created_at"] = row.created_at;
  view["text"] = row_text(row);
  view["status"] = std::string(to_string(row.delivery_status));
  // A default Json is null, so the member is present even without an error.
  view["error_code"] = row.error_code ? Json(std::string(to_string(*row.error_code))) : Json();
  view["target_app"] = row.target_app ? Json(*row.target_app) : Json();
  view["duration_ms"] = row.duration_ms;
  view["retry_count"] = row.retry_count;
  return view;
}

}  // namespace sorrelvox::services
