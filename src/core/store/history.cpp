/*
 * Keeps the dictation history in a SQLite table, together with the audio files its rows point to.
 * Changes to rows run inside transactions, while reads go straight to the connection. For expiry
 * and for the size cap, audio_rows lists the candidates and release_audio clears their references
 * before deleting the files. clear_all empties the table first, then removes files and compacts
 * the database. sweep_orphan_audio picks up the files that no row names, such as those left behind
 * by an interrupted or refused removal.
 */
#include "core/store/history.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/store/audio_files.h"
#include "core/store/fts_query.h"
#include "core/store/history_search.h"
#include "log/log.h"
#include "unicode/utf8.h"

namespace sorrelvox {
namespace {

using db::Statement;
using Victims = std::vector<std::pair<std::int64_t, std::filesystem::path>>;

// read_row looks these up by name, so their order is free, but each column it reads has to be
// listed here.
constexpr std::string_view ROW_COLUMNS =
    "id, seq, created_at, text_raw, text_final, language, provider_id, duration_ms, "
    "billed_seconds, latency_ms, target_app, target_window_cls, delivery_status, error_code, "
    "retry_count, polished, audio_path, audio_release_at";

// The statuses a live delivery ends in: what paste-last may offer again.
constexpr std::string_view SHOWN_STATUSES =
    "'inserted', 'left_on_clipboard', 'withheld', 'focus_lost', 'verify_impossible', "
    "'blocked_secure'";

// Shared by pending_at_startup and count_waiting, so the list and the count agree on what is
// waiting.
constexpr std::string_view WAITING_STATUSES = "'pending_transcribe', 'pending_retry'";

// The tail is pasted into the statement as it stands, so it must be fixed text with its values
// left as ? marks for binding.
std::string select_rows(std::string_view tail) {
  std::string sql = "SELECT ";
  sql += ROW_COLUMNS;
  sql += " FROM history ";
  sql += tail;
  return sql;
}

std::optional<Transcript> read_transcript(const Statement& stmt, const char* column) {
  auto text = stmt.get_optional_text(column);
  if (!text) return std::nullopt;
  return Transcript(std::move(*text));
}

std::optional<std::filesystem::path> read_path(const Statement& stmt, const char* column) {
  auto text = stmt.get_optional_text(column);
  if (!text) return std::nullopt;
  return path_from_utf8(*text);
}

std::optional<std::string> path_text(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return path_to_utf8(*path);
}

DeliveryStatus read_status(const Statement& stmt) {
  const std::string text = stmt.get_text("delivery_status");
  const auto status = delivery_status_from_string(text);
  // The table's check constraint admits only known values.
  if (!status) throw std::runtime_error("history row holds an unknown delivery status");
  return *status;
}

HistoryRow read_row(const Statement& stmt) {
  HistoryRow row;
  row.id = stmt.get_int("id");
  row.seq = stmt.get_int("seq");
  row.created_at = stmt.get_int("created_at");
  row.text_raw = read_transcript(stmt, "text_raw");
  row.text_final = read_transcript(stmt, "text_final");
  row.language = stmt.get_optional_text("language");
  row.provider_id = stmt.get_optional_text("provider_id");
  row.duration_ms = stmt.get_int("duration_ms");
  row.billed_seconds = stmt.get_optional_double("billed_seconds");
  row.latency_ms = stmt.get_optional_int("latency_ms");
  row.target_app = stmt.get_optional_text("target_app");
  row.target_window_cls = stmt.get_optional_text("target_window_cls");
  row.delivery_status = read_status(stmt);
  if (const auto code = stmt.get_optional_text("error_code")) {
    row.error_code = error_code_from_string(*code);
  }
  row.retry_count = stmt.get_int("retry_count");
  row.polished = stmt.get_int("polished") != 0;
  row.audio_path = read_path(stmt, "audio_path");
  row.audio_release_at = stmt.get_optional_int("audio_release_at");
  return row;
}

std::vector<HistoryRow> read_rows(Statement& stmt) {
  std::vector<HistoryRow> rows;
  while (stmt.step())
    rows.push_back(read_row(stmt));
  return rows;
}

std::optional<HistoryRow> read_one(Statement& stmt) {
  if (!stmt.step()) return std::nullopt;
  return read_row(stmt);
}

// SQLite takes a negative LIMIT as no limit, so without this check a bad page size would return
// the whole table.
void check_page(std::int64_t limit, std::int64_t offset) {
  if (limit < 0) throw std::invalid_argument("page limit must not be negative");
  if (offset < 0) throw std::invalid_argument("page offset must not be negative");
}

// Lists the rows that still have audio. The tail continues a WHERE clause, so a further condition
// must start with AND, while an ORDER BY can follow directly. A cutoff fills the tail's first ?
// and must be given when there is one. The rows are read to the end before returning, so callers
// can then update the table with no read still open.
Victims audio_rows(db::Connection& conn, std::string_view sql_tail,
                   std::optional<std::int64_t> cutoff) {
  std::string sql = "SELECT id, audio_path FROM history WHERE audio_path IS NOT NULL ";
  sql += sql_tail;
  Statement stmt = conn.prepare(sql);
  if (cutoff) stmt.bind(1, *cutoff);
  Victims rows;
  while (stmt.step())
    rows.emplace_back(stmt.get_int(0), path_from_utf8(stmt.get_text(1)));
  return rows;
}

log::Logger& logger() {
  return log::get_logger("sorrelvox.store");
}

// Runs one compaction statement; false when SQLite refused it or, for a
// checkpoint, reported it blocked (its first column).
bool compact(db::Connection& conn, std::string_view statement) {
  // VACUUM cannot run inside a transaction, so the statement is stepped directly on the
  // connection.
  try {
    Statement stmt = conn.prepare(statement);
    bool blocked = false;
    while (stmt.step()) {
      if (stmt.column_count() > 0 && stmt.get_int(0) != 0) blocked = true;
    }
    return !blocked;
  } catch (const db::SqliteError&) {
    return false;
  }
}

}  // namespace

std::int64_t HistoryStore::add(const NewHistoryRow& row) {
  return db::with_transaction(conn_, [&](db::Connection& c) {
    Statement stmt = c.prepare(
        "INSERT INTO history (seq, created_at, duration_ms, delivery_status, audio_path, "
        "audio_release_at, target_app, target_window_cls) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // These values fill parameters 1 to 5. The rest are bound by position because the sixth
    // depends on the status.
    stmt.bind_all(row.seq, row.created_at, row.duration_ms, to_string(row.status),
                  path_text(row.audio_path));
    // The release clock starts at birth only in a status that lets audio go.
    if (releases_audio(row.status)) {
      stmt.bind(6, row.now);
    } else {
      stmt.bind(6, std::nullopt);
    }
    stmt.bind(7, row.target_app).bind(8, row.target_window_cls);
    stmt.run();
    // Read inside the transaction, before another insert on this connection can replace it.
    return c.last_insert_rowid();
  });
}

// Overwrites both texts but leaves the delivery status and the polished flag alone. SQLite counts
// matched rows even when no value differs, so false means that no row has this id.
bool HistoryStore::record_transcription(std::int64_t row_id, const TranscriptionRecord& record) {
  return db::with_transaction(conn_, [&](db::Connection& c) {
    Statement stmt = c.prepare(
        "UPDATE history SET text_raw = ?, text_final = ?, language = ?, provider_id = ?, "
        "billed_seconds = ?, latency_ms = ? WHERE id = ?");
    stmt.bind_all(record.text_raw.value(), record.text_final.value(), record.language,
                  record.provider_id, record.billed_seconds, record.latency_ms, row_id);
    stmt.run();
    return c.changes() > 0;
  });
}

// Replaces only the final text, so the raw transcript stays as it was recorded.
bool HistoryStore::set_polished_text(std::int64_t row_id, const Transcript& text_final) {
  return db::with_transaction(conn_, [&](db::Connection& c) {
    Statement stmt = c.prepare("UPDATE history SET text_final = ?, polished = 1 WHERE id = ?");
    stmt.bind_all(text_final.value(), row_id);
    stmt.run();
    return c.changes() > 0;
  });
}

// Sets the status and starts the release clock at most once. COALESCE keeps an earlier time: a row
// released at 1000 and updated again at 5000 stays at 1000, so repeated updates do not prolong the
// life of its audio. A status that does not release audio binds NULL, which leaves the stored time
// as it is. Calling without an error code clears the stored one.
bool HistoryStore::set_status(std::int64_t row_id, DeliveryStatus status, std::int64_t now,
                              std::optional<ErrorCode> error_code) {
  return db::with_transaction(conn_, [&](db::Connection& c) {
    Statement stmt = c.prepare(
        "UPDATE history SET delivery_status = ?, error_code = ?, "
        "audio_release_at = COALESCE(audio_release_at, ?) WHERE id = ?");
    stmt.bind_all(to_string(status));
    if (error_code) {
      stmt.bind(2, to_string(*error_code));
    } else {
      stmt.bind(2, std::nullopt);
    }
    if (releases_audio(status)) {
      stmt.bind(3, now);
    } else {
      stmt.bind(3, std::nullopt);
    }
    stmt.bind(4, row_id);
    stmt.run();
    return c.changes() > 0;
  });
}

// Counting in SQL avoids a separate read. A raised count also takes the row out of last_shown,
// which asks for a count of zero.
bool HistoryStore::increment_retry(std::int64_t row_id) {
  return db::with_transaction(conn_, [&](db::Connection& c) {
    Statement stmt = c.prepare("UPDATE history SET retry_count = retry_count + 1 WHERE id = ?");
    stmt.bind_all(row_id);
    stmt.run();
    return c.changes() > 0;
  });
}

std::vector<PendingRow> HistoryStore::pending_at_startup() {
  std::string sql =
      "SELECT id, seq, created_at, duration_ms, audio_path, delivery_status, retry_count "
      "FROM history WHERE delivery_status IN (";
  sql += WAITING_STATUSES;
  // Oldest first, with the id settling the order of rows that share a creation time.
  sql += ") ORDER BY created_at ASC, id ASC";
  Statement stmt = conn_.prepare(sql);
  std::vector<PendingRow> rows;
  while (stmt.step()) {
    PendingRow row;
    row.id = stmt.get_int("id");
    row.seq = stmt.get_int("seq");
    row.created_at = stmt.get_int("created_at");
    row.duration_ms = stmt.get_int("duration_ms");
    row.audio_path = read_path(stmt, "audio_path");
    row.delivery_status = read_status(stmt);
    row.retry_count = stmt.get_int("retry_count");
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<HistoryRow> HistoryStore::get(std::int64_t row_id) {
  Statement stmt = conn_.prepare(select_rows("WHERE id = ?"));
  stmt.bind_all(row_id);
  return read_one(stmt);
}

std::optional<HistoryRow> HistoryStore::last_shown() {
  std::string tail = "WHERE retry_count = 0 AND delivery_status IN (";
  tail += SHOWN_STATUSES;
  tail += ") ORDER BY created_at DESC, id DESC LIMIT 1";
  Statement stmt = conn_.prepare(select_rows(tail));
  return read_one(stmt);
}

std::int64_t HistoryStore::count_waiting() {
  std::string sql = "SELECT COUNT(*) FROM history WHERE delivery_status IN (";
  sql += WAITING_STATUSES;
  sql += ")";
  return conn_.query_int(sql);
}

std::vector<HistoryRow> HistoryStore::search(std::string_view query, std::int64_t limit,
                                             std::int64_t offset) {
  check_page(limit, offset);
  // Text that is not valid UTF-8 gets an empty page and never reaches the engine.
  if (!unicode::is_valid(query)) return {};
  const std::string match = neutral_fts_query(query);
  if (match.empty() || limit == 0) return {};
  try {
    // The ids arrive in page order and each row is fetched on its own, so the result keeps that
    // order. An id without a row is skipped, which can make the page shorter than the limit.
    const std::vector<std::int64_t> ids = search_page_ids(conn_, match, limit, offset);
    Statement stmt = conn_.prepare(select_rows("WHERE id = ?"));
    std::vector<HistoryRow> rows;
    rows.reserve(ids.size());
    for (const std::int64_t id : ids) {
      stmt.bind_all(id);
      if (stmt.step()) rows.push_back(read_row(stmt));
      stmt.reset();
    }
    return rows;
  } catch (const db::SqliteError& error) {
    // The engine's message may quote the user's words: neither logged nor
    // passed on. A query the engine refuses answers an empty page; a lock,
    // I/O or corruption failure is a real fault and goes on, without words.
    if (error.primary_code() == SQLITE_ERROR) return {};
    throw db::SqliteError(error.code(), "search: the history database could not be read");
  }
}

std::vector<HistoryRow> HistoryStore::recent(std::int64_t limit, std::int64_t offset) {
  check_page(limit, offset);
  Statement stmt = conn_.prepare(select_rows("ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?"));
  stmt.bind_all(limit, offset);
  return read_rows(stmt);
}

// Clears the audio reference of each victim, then deletes the files. The returned paths are those
// the rows gave up, not proof of deletion: a file that refuses removal is listed too and stays on
// disk without a reference.
std::vector<std::filesystem::path> HistoryStore::release_audio(const Victims& victims) {
  if (victims.empty()) return {};
  // One transaction covers all victims. If it throws, the rows keep their paths and no file has
  // been touched yet.
  db::with_transaction(conn_, [&](db::Connection& c) {
    Statement stmt = c.prepare("UPDATE history SET audio_path = NULL WHERE id = ?");
    for (const auto& [id, path] : victims) {
      stmt.bind_all(id);
      stmt.run();
      stmt.reset();
    }
  });
  // Rows first, files second: a crash in between leaves only an
  // unreferenced file, which the start-up sweep removes.
  std::vector<std::filesystem::path> released;
  released.reserve(victims.size());
  for (const auto& [id, path] : victims) {
    remove_quietly(path);
    released.push_back(path);
  }
  return released;
}

std::vector<std::filesystem::path> HistoryStore::cleanup(std::int64_t now,
                                                         std::int64_t retention_minutes) {
  // Minutes become milliseconds: with now at 10000000 and a retention of 60, the cutoff is
  // 10000000 - 3600000 = 6400000. Audio released at 6399999 goes, while audio released at exactly
  // 6400000 stays.
  const std::int64_t cutoff = now - retention_minutes * 60000;
  // A row whose release clock has not started holds NULL and is not a candidate, however old it
  // is.
  return release_audio(audio_rows(
      conn_,
      "AND audio_release_at IS NOT NULL AND audio_release_at < ? ORDER BY audio_release_at, id",
      cutoff));
}

std::vector<std::filesystem::path> HistoryStore::evict_over_cap(std::int64_t max_rows,
                                                                std::int64_t max_bytes) {
  // Newest rows come first, so they have first claim on the budget. Status plays no part here, so
  // audio still waiting for transcription can be evicted too.
  const Victims rows = audio_rows(conn_, "ORDER BY created_at DESC, id DESC", std::nullopt);
  Victims victims;
  std::int64_t budget = max_bytes;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto size = static_cast<std::int64_t>(size_quietly(rows[i].second));
    // With a budget of 100 and sizes 60, 50 and 30 from the newest, the first leaves 40, the
    // second does not fit and goes, and the third fits and leaves 10. A small old file can
    // therefore outlive a larger newer one. The index counts evicted rows as well, so rows from
    // position max_rows on go whatever their size. An unreadable file counts as 0 bytes but still
    // takes a position.
    if (static_cast<std::int64_t>(i) >= max_rows || size > budget) {
      victims.push_back(rows[i]);
    } else {
      budget -= size;
    }
  }
  return release_audio(victims);
}

ClearResult HistoryStore::clear_all(const std::optional<std::filesystem::path>& audio_dir) {
  // Read before the delete, since the paths are gone once the rows are.
  const Victims with_audio = audio_rows(conn_, "", std::nullopt);
  ClearResult result;
  result.rows_deleted = db::with_transaction(conn_, [](db::Connection& c) {
    const std::int64_t count = c.query_int("SELECT COUNT(*) FROM history");
    c.exec_script("DELETE FROM history");
    // The delete trigger only marks index entries as gone; merging the
    // index drops the words themselves from its pages.
    c.exec_script("INSERT INTO history_fts (history_fts) VALUES ('optimize')");
    return count;
  });

  std::int64_t stubborn = 0;
  for (const auto& [id, path] : with_audio) {
    // remove_quietly answers true for an absent file, so an empty path could otherwise be counted
    // as a deletion.
    if (path.empty()) continue;
    if (remove_quietly(path)) {
      ++result.files_deleted;
    } else {
      ++stubborn;
    }
  }
  if (audio_dir) {
    // The table is empty by now, so no file counts as referenced and the sweep tries each regular
    // file directly in the folder. Files removed above no longer exist and are not counted twice.
    result.files_deleted += static_cast<std::int64_t>(sweep_orphan_audio(*audio_dir).size());
  }
  if (stubborn > 0) logger().warning("clear: %d audio files could not be removed", stubborn);

  // VACUUM rewrites the main file; the truncating checkpoint then empties
  // the write-ahead log, which saw every transcript and the VACUUM's pages.
  for (const std::string_view statement : {"VACUUM", "PRAGMA wal_checkpoint(TRUNCATE)"}) {
    // A refusal is only logged, because the rows are already deleted and the clear itself stands.
    if (!compact(conn_, statement)) {
      logger().info("%s after clear skipped; a reader holds the database", statement);
    }
  }
  return result;
}

// Deletes the files in the folder that no row refers to. A recording whose row has not been added
// yet looks like an orphan, so the row has to exist before a sweep runs. A missing folder gives an
// empty result.
std::vector<std::filesystem::path> HistoryStore::sweep_orphan_audio(
    const std::filesystem::path& audio_dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(audio_dir, ec)) return {};

  std::unordered_set<std::string> referenced;
  for (const auto& [id, path] : audio_rows(conn_, "", std::nullopt)) {
    // Compared by identity and not by text, so a stored path that differs from the listed one only
    // in slashes or letter case still protects its file.
    referenced.insert(path_identity(path));
  }

  std::vector<std::filesystem::path> removed;
  std::filesystem::directory_iterator it(audio_dir, ec);
  // An error while listing ends the loop without throwing, and the files removed so far are still
  // returned. Subfolders are not entered.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // The separate error code keeps one unreadable entry from ending the whole listing.
    if (!it->is_regular_file(type_ec) || type_ec) continue;
    const std::filesystem::path& file = it->path();
    if (referenced.contains(path_identity(file))) continue;
    if (remove_quietly(file)) removed.push_back(file);
  }
  return removed;
}

}  // namespace sorrelvox
