#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "core/services/request_args.h"
#include "core/store/history_row.h"
#include "core/store/sqlite.h"

namespace sorrelvox::services {

// One page of the history window.
struct HistoryPage {
  std::vector<HistoryRow> rows;
  // The number of all rows; nullopt for a text search.
  std::optional<std::int64_t> total;
};

// The services' own read-only view of history.db, for the read verbs that
// answer on the pipe's read thread. The connection is opened on first use
// and kept; every use holds its lock. In WAL mode it never blocks the
// driver's writer. Failures of the database propagate as db::SqliteError,
// never carrying the user's words. Thread-safe.
class HistoryReader {
 public:
  explicit HistoryReader(std::filesystem::path db_path) : db_path_(std::move(db_path)) {}

  // A query gives full-text matches, newest first, each word a phrase that
  // must match (a query the engine refuses gives no rows); no query gives
  // the newest rows with the total.
  HistoryPage page(const SearchArgs& args);
  // Every row, oldest press first.
  std::vector<HistoryRow> all_oldest_first();

 private:
  db::Connection& connection();

  const std::filesystem::path db_path_;
  std::mutex mutex_;
  std::optional<db::Connection> conn_;
};

// The text a row stands for: the final text, else the raw text, else "".
const std::string& row_text(const HistoryRow& row);

// The row as the history window receives it; the audio path and the
// sequence number never leave the core.
Json row_view(const HistoryRow& row);

}  // namespace sorrelvox::services
