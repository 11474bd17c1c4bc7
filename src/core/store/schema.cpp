/*
 * Holds the SQL that builds the history database and brings a file to the schema version the
 * caller expects. The version lives in the file itself, in SQLite's user_version, and drives every
 * decision: zero gets the whole DDL, a lower number climbs the ladder one step at a time, a higher
 * one is refused. The history table feeds the full-text index through its triggers, so code that
 * writes rows never touches the index directly.
 */
#include <string>

#include "core/store/db.h"

namespace sorrelvox::db {

// The delivery status list is the full DeliveryStatus vocabulary in its
// declared order; a test holds the two in step.
const std::string_view DDL = R"sql(
PRAGMA journal_mode = WAL;

CREATE TABLE IF NOT EXISTS history (
  id                INTEGER PRIMARY KEY,
  seq               INTEGER NOT NULL,
  created_at        INTEGER NOT NULL,
  text_raw          TEXT,
  text_final        TEXT,
  language          TEXT,
  provider_id       TEXT,
  duration_ms       INTEGER NOT NULL,
  billed_seconds    REAL,
  latency_ms        INTEGER,
  target_app        TEXT,
  target_window_cls TEXT,
  delivery_status   TEXT NOT NULL,
  error_code        TEXT,
  retry_count       INTEGER NOT NULL DEFAULT 0,
  polished          INTEGER NOT NULL DEFAULT 0,
  audio_path        TEXT,
  audio_release_at  INTEGER,
  CHECK (delivery_status IN ('pending_transcribe', 'pending_retry', 'inserted',
                             'left_on_clipboard', 'withheld', 'focus_lost',
                             'verify_impossible', 'blocked_secure', 'transcribe_failed',
                             'cancelled', 'too_short', 'empty'))
);

CREATE INDEX IF NOT EXISTS idx_history_created ON history (created_at DESC);

CREATE INDEX IF NOT EXISTS idx_history_audio ON history (audio_release_at)
  WHERE audio_path IS NOT NULL;

CREATE VIRTUAL TABLE IF NOT EXISTS history_fts USING fts5(
  text_final,
  content = 'history',
  content_rowid = 'id',
  tokenize = 'unicode61'
);

CREATE TRIGGER IF NOT EXISTS history_ai AFTER INSERT ON history BEGIN
  INSERT INTO history_fts (rowid, text_final) VALUES (new.id, new.text_final);
END;

CREATE TRIGGER IF NOT EXISTS history_ad AFTER DELETE ON history BEGIN
  INSERT INTO history_fts (history_fts, rowid, text_final)
    VALUES ('delete', old.id, old.text_final);
END;

CREATE TRIGGER IF NOT EXISTS history_au AFTER UPDATE OF text_final ON history BEGIN
  INSERT INTO history_fts (history_fts, rowid, text_final)
    VALUES ('delete', old.id, old.text_final);
  INSERT INTO history_fts (rowid, text_final) VALUES (new.id, new.text_final);
END;

CREATE TABLE IF NOT EXISTS dictionary (
  id      INTEGER PRIMARY KEY,
  type    TEXT NOT NULL CHECK (type IN ('normalize', 'replace')),
  pat     TEXT NOT NULL,
  repl    TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1
);

PRAGMA user_version = 1;
)sql";

SchemaTooNew::SchemaTooNew(std::int64_t found, std::int64_t understood)
    : SchemaError("history.db has schema version " + std::to_string(found) +
                  ", this build understands " + std::to_string(understood)),
      found_(found),
      understood_(understood) {}

MigrationMissing::MigrationMissing(std::int64_t version)
    : SchemaError("no migration from schema version " + std::to_string(version)),
      version_(version) {}

// The ladder is keyed by the version a step starts from. It is empty here, so a file below the
// target raises MigrationMissing once the DDL case is past.
const MigrationLadder& migrations() {
  static const MigrationLadder ladder;
  return ladder;
}

std::int64_t schema_version(Connection& conn) {
  return conn.query_int("PRAGMA user_version");
}

void ensure_schema(Connection& conn) {
  ensure_schema(conn, migrations(), SCHEMA_VERSION);
}

void ensure_schema(Connection& conn, const MigrationLadder& ladder, std::int64_t target_version) {
  std::int64_t version = schema_version(conn);
  // SQLite reports 0 until user_version is set, so 0 marks a new file. The script stamps the
  // version last and its CREATE statements tolerate existing objects, so a run cut short still
  // reads 0 and can be repeated. It runs outside a transaction because SQLite cannot switch to WAL
  // inside one.
  if (version == 0) {
    conn.exec_script(DDL);
    version = schema_version(conn);
  }
  while (version < target_version) {
    const auto step = ladder.find(version);
    // Steps already committed stay. With target 3 and only a step for 1, the file moves to 2 and
    // then MigrationMissing(2) is thrown.
    if (step == ladder.end()) throw MigrationMissing(version);
    const std::int64_t next = version + 1;
    // The step and its version stamp commit together, so a failed step leaves the old number and
    // is tried again at the next call.
    with_transaction(conn, [&](Connection& c) {
      step->second(c);
      // A pragma takes no bound parameter; the value is our own integer.
      c.exec_script("PRAGMA user_version = " + std::to_string(next));
    });
    version = next;
  }
  // A file that starts above the target skips both the DDL and the loop, so it is refused
  // unchanged: version 2 against target 1 throws SchemaTooNew(2, 1).
  if (version > target_version) throw SchemaTooNew(version, target_version);
}

}  // namespace sorrelvox::db
