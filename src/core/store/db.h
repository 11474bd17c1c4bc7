#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/store/sqlite.h"

namespace sorrelvox::db {

// The history database's file name in the per-user local folder.
inline constexpr std::string_view HISTORY_DB_FILE_NAME = "history.db";

// Statements that meet a lock retry for this long before failing busy.
inline constexpr int BUSY_TIMEOUT_MS = 5000;

// The read-write connection of the driver thread: created if absent,
// busy_timeout 5000 ms, secure_delete ON. It belongs to the opening thread.
Connection connect(const std::filesystem::path& path);

// A read-only connection for readers on other threads: the file's absolute
// "file:" URI with mode=ro, busy_timeout 5000 ms. It never writes and never
// runs ensure_schema; its owner guards it with a lock of its own.
Connection connect_read_only(const std::filesystem::path& path);

// The absolute "file:" URI of `path` with the query `query` ("mode=ro"),
// characters that mean something in a URI percent-encoded.
std::string file_uri(const std::filesystem::path& path, std::string_view query);

// ---- Schema ---------------------------------------------------------------

inline constexpr std::int64_t SCHEMA_VERSION = 1;

// The creation script. It runs statement by statement in autocommit mode
// and stamps user_version as its very last statement, so a run broken off
// part-way leaves the file at version 0. Every object is created only if
// absent, so such a file completes on the next start.
extern const std::string_view DDL;

// Base of the errors that refuse a database's schema.
class SchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database was written by a newer build. Nothing in it was changed.
class SchemaTooNew : public SchemaError {
 public:
  explicit SchemaTooNew(std::int64_t found, std::int64_t understood = SCHEMA_VERSION);
  std::int64_t found() const noexcept { return found_; }
  std::int64_t understood() const noexcept { return understood_; }

 private:
  std::int64_t found_;
  std::int64_t understood_;
};

// No step upgrades the database from its version.
class MigrationMissing : public SchemaError {
 public:
  explicit MigrationMissing(std::int64_t version);
  std::int64_t version() const noexcept { return version_; }

 private:
  std::int64_t version_;
};

// One upgrade step from version N to N + 1. It runs inside a transaction
// that also stamps N + 1; it must not open one of its own.
using MigrationStep = std::function<void(Connection&)>;
using MigrationLadder = std::map<std::int64_t, MigrationStep>;

// The steps of this build: empty at version 1; the next version adds its
// step under key 1.
const MigrationLadder& migrations();

// Brings the database to SCHEMA_VERSION, or refuses it with SchemaTooNew
// (newer) or MigrationMissing. A database already current is not written.
void ensure_schema(Connection& conn);

// The same over any ladder and target version.
void ensure_schema(Connection& conn, const MigrationLadder& ladder, std::int64_t target_version);

// user_version of the open database.
std::int64_t schema_version(Connection& conn);

}  // namespace sorrelvox::db
