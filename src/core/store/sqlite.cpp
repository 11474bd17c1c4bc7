/*
 * Wraps the SQLite C API in owning objects and turns failed opens, prepares, binds and steps into
 * SqliteError. A Connection prepares Statements, which are bound, stepped and then read column by
 * column; a Transaction sends its BEGIN and COMMIT through the same connection and rolls back on
 * destruction unless committed. Error details live on the connection handle, where a later call
 * can replace them, so they are copied into the exception before anything else runs on it.
 */
#include "core/store/sqlite.h"

#include <sqlite3.h>

#include <limits>

namespace sorrelvox::db {
namespace {

std::string describe(sqlite3* db, int code, std::string_view operation) {
  std::string message(operation);
  message += ": ";
  // sqlite3_errmsg describes the latest failure on this handle; without a
  // handle only the generic text of the code is known.
  message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return message;
}

// Prefers the extended code, which names the precise cause; when the handle reports 0, the
// caller's own code is used so the exception never carries success for a failed call.
[[noreturn]] void fail(sqlite3* db, int code, std::string_view operation) {
  const int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
  throw SqliteError(extended != 0 ? extended : code, describe(db, code, operation));
}

void check(sqlite3* db, int code, std::string_view operation) {
  if (code != SQLITE_OK) fail(db, code, operation);
}

}  // namespace

SqliteError::SqliteError(int code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

// ---- Statement ------------------------------------------------------------

void Statement::Finalizer::operator()(sqlite3_stmt* stmt) const noexcept {
  sqlite3_finalize(stmt);
}

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt) noexcept : db_(db), stmt_(stmt) {}

// Parameters count from 1, while the columns read back count from 0. Returning the statement lets
// binds be chained.
Statement& Statement::bind_int64(int index, std::int64_t value) {
  check(db_, sqlite3_bind_int64(stmt_.get(), index, value), "bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check(db_, sqlite3_bind_double(stmt_.get(), index, value), "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // The length is passed to SQLite as an int, so a larger size has to be refused before the cast
  // narrows it.
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw SqliteError(SQLITE_TOOBIG, "bind: text too large");
  }
  // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's buffer may go.
  check(db_,
        sqlite3_bind_text(stmt_.get(), index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT),
        "bind");
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  check(db_, sqlite3_bind_null(stmt_.get(), index), "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Leave the statement reusable; the error stays on the handle for fail().
  const int extended = sqlite3_extended_errcode(db_);
  // The text is copied before the reset, because the message belongs to the handle and another
  // call may overwrite it.
  std::string message = describe(db_, rc, "step");
  sqlite3_reset(stmt_.get());
  throw SqliteError(extended != 0 ? extended : rc, message);
}

void Statement::run() {
  while (step()) {
  }
}

// Rewinds for another run; SQLite keeps the bound values, so only the parameters that change need
// binding again. The return code is ignored because it repeats the failure of the last step.
void Statement::reset() noexcept {
  sqlite3_reset(stmt_.get());
}

int Statement::column_count() const noexcept {
  return sqlite3_column_count(stmt_.get());
}

// A negative index means the column is given by name. Names are compared exactly and the first
// match wins, so two joined columns with the same name need an alias or an index.
int Statement::resolve(ColumnRef column) const {
  const int count = column_count();
  if (column.index() >= 0) {
    if (column.index() >= count) throw std::out_of_range("column index out of range");
    return column.index();
  }
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt_.get(), i);
    if (name != nullptr && column.name() == name) return i;
  }
  throw std::out_of_range("no column named " + std::string(column.name()));
}

bool Statement::is_null(ColumnRef column) const {
  return sqlite3_column_type(stmt_.get(), resolve(column)) == SQLITE_NULL;
}

// SQLite converts rather than fails: NULL reads as 0 here. Use the optional getter where NULL and
// 0 differ.
std::int64_t Statement::get_int(ColumnRef column) const {
  return sqlite3_column_int64(stmt_.get(), resolve(column));
}

double Statement::get_double(ColumnRef column) const {
  return sqlite3_column_double(stmt_.get(), resolve(column));
}

std::string Statement::get_text(ColumnRef column) const {
  const int i = resolve(column);
  const auto* text = sqlite3_column_text(stmt_.get(), i);
  if (text == nullptr) return {};
  // The size is asked for after the text, since fetching the text may convert the value and change
  // its length. Using the size also keeps any embedded zero bytes.
  const int size = sqlite3_column_bytes(stmt_.get(), i);
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::optional<std::int64_t> Statement::get_optional_int(ColumnRef column) const {
  if (is_null(column)) return std::nullopt;
  return get_int(column);
}

std::optional<double> Statement::get_optional_double(ColumnRef column) const {
  if (is_null(column)) return std::nullopt;
  return get_double(column);
}

std::optional<std::string> Statement::get_optional_text(ColumnRef column) const {
  if (is_null(column)) return std::nullopt;
  return get_text(column);
}

// ---- Connection -----------------------------------------------------------

void Connection::Closer::operator()(sqlite3* db) const noexcept {
  // The v2 close waits for statements that are still unfinalized, so a Statement destroyed after
  // its Connection does not finalize against a freed handle.
  sqlite3_close_v2(db);
}

Connection Connection::open(const std::string& filename, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(filename.c_str(), &raw, flags, nullptr);
  Connection conn(raw);  // owns the handle even when opening failed
  // The message is built while conn still owns the handle; unwinding closes it afterwards.
  if (rc != SQLITE_OK) fail(raw, rc, "open");
  // From here on, result codes arrive in their extended form.
  sqlite3_extended_result_codes(raw, 1);
  return conn;
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v2(handle(), sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  // Only the first statement of the text is compiled; exec_script is the call for several.
  Statement owned(handle(), stmt);
  check(handle(), rc, "prepare");
  // Blank or comment-only text compiles without error but yields no statement, so it is rejected
  // here.
  if (stmt == nullptr) throw SqliteError(SQLITE_MISUSE, "prepare: no statement in the text");
  return owned;
}

// Each statement is compiled only after the previous one has run, because later ones may depend on
// it, as an index does on its table. The tail pointer marks where the next begins. Without an
// enclosing transaction, statements that ran before a failure stay in effect.
void Connection::exec_script(std::string_view sql) {
  const char* cursor = sql.data();
  const char* end = sql.data() + sql.size();
  while (cursor < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v2(handle(), cursor, static_cast<int>(end - cursor), &stmt, &tail);
    Statement owned(handle(), stmt);
    check(handle(), rc, "prepare");
    if (stmt != nullptr) owned.run();  // null for trailing blanks or comments
    if (tail == nullptr || tail <= cursor) break;
    cursor = tail;
  }
}

std::int64_t Connection::query_int(std::string_view sql) {
  Statement stmt = prepare(sql);
  if (!stmt.step()) throw SqliteError(SQLITE_MISUSE, "query returned no row");
  return stmt.get_int(0);
}

std::int64_t Connection::last_insert_rowid() const noexcept {
  return sqlite3_last_insert_rowid(handle());
}

// Counts rows changed directly by the latest insert, update or delete; rows changed by triggers
// are left out here but included in total_changes.
std::int64_t Connection::changes() const noexcept {
  return sqlite3_changes64(handle());
}

std::int64_t Connection::total_changes() const noexcept {
  return sqlite3_total_changes64(handle());
}

bool Connection::in_transaction() const noexcept {
  // Autocommit is off exactly while a transaction is open.
  return sqlite3_get_autocommit(handle()) == 0;
}

std::string Connection::filename() const {
  const char* name = sqlite3_db_filename(handle(), "main");
  return name != nullptr ? std::string(name) : std::string();
}

// ---- Transaction ----------------------------------------------------------

Transaction::Transaction(Connection& conn) : conn_(conn) {
  // IMMEDIATE takes the write lock at once, so a competing writer makes the constructor throw
  // instead of a later write. No destructor runs in that case, and none is needed.
  conn_.exec_script("BEGIN IMMEDIATE");
}

// Calls sqlite3_exec directly and ignores its result, since exec_script could throw and a
// destructor must not.
Transaction::~Transaction() {
  if (!open_) return;
  // A failed statement may already have ended the transaction (SQLite rolls
  // back on some errors, such as a full disk); only roll back what is open.
  if (conn_.in_transaction()) sqlite3_exec(conn_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  conn_.exec_script("COMMIT");
  // Cleared only once COMMIT has succeeded; if it throws, for instance on a busy database, the
  // destructor still rolls back.
  open_ = false;
}

}  // namespace sorrelvox::db
