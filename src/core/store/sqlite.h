#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace sorrelvox::db {

// A failed SQLite call. The message names the operation and SQLite's own
// description; it never carries bound values.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message);
  // SQLite's extended result code (SQLITE_BUSY, SQLITE_CONSTRAINT_CHECK, ...).
  int code() const noexcept { return code_; }
  // The primary result code, the low byte of code().
  int primary_code() const noexcept { return code_ & 0xff; }

 private:
  int code_;
};

// A column picked by position (0 for the first) or by name.
class ColumnRef {
 public:
  ColumnRef(int index) : index_(index) {}                        // NOLINT: implicit by design
  ColumnRef(const char* name) : index_(-1), name_(name) {}       // NOLINT
  ColumnRef(std::string_view name) : index_(-1), name_(name) {}  // NOLINT
  int index() const noexcept { return index_; }
  std::string_view name() const noexcept { return name_; }

 private:
  int index_;
  std::string_view name_;
};

// One prepared statement. Parameters are numbered from 1 as in SQLite; every
// value reaches SQLite as a bound parameter, never as SQL text.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) noexcept;
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() = default;

  // Integers of any width; booleans bind as 1 or 0.
  template <std::integral T>
  Statement& bind(int index, T value) {
    if constexpr (std::is_same_v<T, bool>) {
      return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (value > static_cast<T>(INT64_MAX)) throw std::out_of_range("integer too large to store");
      return bind_int64(index, static_cast<std::int64_t>(value));
    } else {
      return bind_int64(index, static_cast<std::int64_t>(value));
    }
  }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullopt_t);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }

  // Binds the values to parameters 1, 2, ... in order.
  template <class... A>
  Statement& bind_all(const A&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // Runs one step: true when a row is ready to read, false when done.
  bool step();
  // Runs to the end, discarding rows.
  void run();
  // Makes the statement ready to run again; bindings stay.
  void reset() noexcept;

  // Reading the current row.
  int column_count() const noexcept;
  bool is_null(ColumnRef column) const;
  std::int64_t get_int(ColumnRef column) const;
  double get_double(ColumnRef column) const;
  std::string get_text(ColumnRef column) const;
  std::optional<std::int64_t> get_optional_int(ColumnRef column) const;
  std::optional<double> get_optional_double(ColumnRef column) const;
  std::optional<std::string> get_optional_text(ColumnRef column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept;
  };
  int resolve(ColumnRef column) const;
  Statement& bind_int64(int index, std::int64_t value);

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// One open database handle, closed when the object goes.
class Connection {
 public:
  // Opens `filename` (a path, or a "file:" URI when `flags` allow URIs) with
  // sqlite3_open_v2 flags.
  static Connection open(const std::string& filename, int flags);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() = default;

  // Compiles exactly one statement.
  Statement prepare(std::string_view sql);
  // Runs every statement of a constant script in turn, in autocommit mode
  // unless the caller holds a transaction; rows are discarded.
  void exec_script(std::string_view sql);
  // Runs one constant statement and answers the first column of its first
  // row as an integer (for pragmas and counts).
  std::int64_t query_int(std::string_view sql);

  std::int64_t last_insert_rowid() const noexcept;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const noexcept;
  // Rows changed since the connection opened.
  std::int64_t total_changes() const noexcept;
  bool in_transaction() const noexcept;
  // Absolute file name of the main database.
  std::string filename() const;

  sqlite3* handle() const noexcept { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };
  explicit Connection(sqlite3* db) noexcept : db_(db) {}

  std::unique_ptr<sqlite3, Closer> db_;
};

// Holds one write transaction: BEGIN IMMEDIATE on construction, ROLLBACK on
// destruction unless commit() succeeded.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();

 private:
  Connection& conn_;
  bool open_ = true;
};

// Runs `work(conn)` inside one transaction: committed when it returns,
// rolled back when it throws (the exception goes on to the caller).
template <class F>
decltype(auto) with_transaction(Connection& conn, F&& work) {
  Transaction tx(conn);
  if constexpr (std::is_void_v<std::invoke_result_t<F, Connection&>>) {
    work(conn);
    tx.commit();
  } else {
    auto result = work(conn);
    tx.commit();
    return result;
  }
}

}  // namespace sorrelvox::db
