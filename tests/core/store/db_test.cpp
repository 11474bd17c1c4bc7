/*
 * Tests the history database on real SQLite files: its schema, full-text triggers, version ladder,
 * connection settings and the statement and transaction wrappers. The usual path is connect(),
 * which opens the file, then ensure_schema(), which brings it to version 1, then plain SQL or
 * SQLite's own catalogue to see what came of it. The version in user_version steers all this: 0
 * means new or unfinished, 1 is current, and a higher one than the build knows is refused with the
 * file untouched. Tables may be used only after ensure_schema() has run.
 */
#include "core/store/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine/codes.h"
#include "core/store/temp_dir.h"

namespace sorrelvox::db {
namespace {

using sorrelvox::test::read_bytes;
using sorrelvox::test::TempDir;
using sorrelvox::test::write_bytes;

// Leaves out SQLite's internal objects and the shadow tables FTS5 creates for itself. In LIKE an
// underscore matches any one character, so the second pattern needs at least one more after
// "history_fts", and the virtual table itself stays in the list.
std::vector<std::string> names_of(Connection& conn, const std::string& type) {
  Statement stmt = conn.prepare(
      "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
      "AND name NOT LIKE 'history_fts_%' ORDER BY name");
  stmt.bind_all(type);
  std::vector<std::string> names;
  while (stmt.step())
    names.push_back(stmt.get_text(0));
  return names;
}

std::string text_query(Connection& conn, const std::string& sql) {
  Statement stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.step());
  return stmt.get_text(0);
}

struct ColumnSpec {
  std::string name;
  std::string type;
  bool not_null;
  std::optional<std::string> default_value;
  bool primary_key;
};

std::vector<ColumnSpec> columns_of(Connection& conn, const std::string& table) {
  Statement stmt =
      conn.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  stmt.bind_all(table);
  std::vector<ColumnSpec> columns;
  while (stmt.step()) {
    columns.push_back({stmt.get_text(0), stmt.get_text(1), stmt.get_int(2) != 0,
                       stmt.get_optional_text(3), stmt.get_int(4) != 0});
  }
  return columns;
}

void expect_columns(Connection& conn, const std::string& table,
                    const std::vector<ColumnSpec>& expected) {
  const auto actual = columns_of(conn, table);
  // A failed ASSERT returns from this helper, which keeps the loop from indexing past a shorter
  // list.
  ASSERT_EQ(actual.size(), expected.size()) << table;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(table + "." + expected[i].name);
    EXPECT_EQ(actual[i].name, expected[i].name);
    EXPECT_EQ(actual[i].type, expected[i].type);
    EXPECT_EQ(actual[i].not_null, expected[i].not_null);
    EXPECT_EQ(actual[i].default_value, expected[i].default_value);
    EXPECT_EQ(actual[i].primary_key, expected[i].primary_key);
  }
}

TEST(Schema, NewFileGetsEveryObjectAndIsStampedVersionOne) {
  TempDir dir;
  Connection conn = connect(dir / "history.db");
  // SQLite reports 0 for a file nobody has stamped, so connect() alone has not set up the schema.
  EXPECT_EQ(schema_version(conn), 0);
  ensure_schema(conn);

  EXPECT_EQ(schema_version(conn), 1);
  EXPECT_EQ(text_query(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(names_of(conn, "table"),
            (std::vector<std::string>{"dictionary", "history", "history_fts"}));
  EXPECT_EQ(names_of(conn, "index"),
            (std::vector<std::string>{"idx_history_audio", "idx_history_created"}));
  EXPECT_EQ(names_of(conn, "trigger"),
            (std::vector<std::string>{"history_ad", "history_ai", "history_au"}));

  // The id columns are expected as nullable because SQLite reports only a declared NOT NULL; an
  // INTEGER PRIMARY KEY holds no nulls anyway.
  const std::optional<std::string> none;
  expect_columns(conn, "history",
                 {{"id", "INTEGER", false, none, true},
                  {"seq", "INTEGER", true, none, false},
                  {"created_at", "INTEGER", true, none, false},
                  {"text_raw", "TEXT", false, none, false},
                  {"text_final", "TEXT", false, none, false},
                  {"language", "TEXT", false, none, false},
                  {"provider_id", "TEXT", false, none, false},
                  {"duration_ms", "INTEGER", true, none, false},
                  {"billed_seconds", "REAL", false, none, false},
                  {"latency_ms", "INTEGER", false, none, false},
                  {"target_app", "TEXT", false, none, false},
                  {"target_window_cls", "TEXT", false, none, false},
                  {"delivery_status", "TEXT", true, none, false},
                  {"error_code", "TEXT", false, none, false},
                  {"retry_count", "INTEGER", true, "0", false},
                  {"polished", "INTEGER", true, "0", false},
                  {"audio_path", "TEXT", false, none, false},
                  {"audio_release_at", "INTEGER", false, none, false}});
  expect_columns(conn, "dictionary",
                 {{"id", "INTEGER", false, none, true},
                  {"type", "TEXT", true, none, false},
                  {"pat", "TEXT", true, none, false},
                  {"repl", "TEXT", true, none, false},
                  {"enabled", "INTEGER", true, "1", false}});

  // The created-at index runs newest first; the audio index is partial.
  Statement created =
      conn.prepare("SELECT \"desc\" FROM pragma_index_xinfo('idx_history_created') WHERE cid >= 0");
  ASSERT_TRUE(created.step());
  EXPECT_EQ(created.get_int(0), 1);
  EXPECT_EQ(conn.query_int("SELECT partial FROM pragma_index_list('history') "
                           "WHERE name = 'idx_history_audio'"),
            1);
  // With outside content the index keeps no copy of the text and does not follow the table by
  // itself, which is why the three triggers are needed.
  EXPECT_NE(text_query(conn, "SELECT sql FROM sqlite_master WHERE name = 'history_fts'")
                .find("content = 'history'"),
            std::string::npos);
}

TEST(Schema, StampingIsTheScriptsLastStatement) {
  // If the stamp came earlier, a script broken off after it would leave a file that claims to be
  // complete, and the next start would not finish it.
  const std::string ddl(DDL);
  const auto stamp = ddl.find("PRAGMA user_version = 1;");
  ASSERT_NE(stamp, std::string::npos);
  EXPECT_EQ(ddl.find_first_not_of(" \n", stamp + std::string("PRAGMA user_version = 1;").size()),
            std::string::npos);
  // The search includes the semicolon because trigger bodies also open with BEGIN. The transaction
  // belongs to whoever runs the script.
  EXPECT_EQ(ddl.find("BEGIN;"), std::string::npos) << "the script holds no transaction";
}

TEST(Schema, EveryDeliveryStatusIsAcceptedAndNothingElse) {
  TempDir dir;
  Connection conn = connect(dir / "history.db");
  ensure_schema(conn);
  Statement insert = conn.prepare(
      "INSERT INTO history (seq, created_at, duration_ms, delivery_status) VALUES (1, 1, 1, ?)");
  for (const DeliveryStatus status : ALL_DELIVERY_STATUSES) {
    SCOPED_TRACE(std::string(to_string(status)));
    insert.bind(1, to_string(status));
    EXPECT_NO_THROW(insert.run());
    // SQLite takes no new bindings on a statement that has been stepped until it is reset, and
    // this one is used again for each status.
    insert.reset();
  }
  // The match is exact: other capitals, a trailing blank or only the start of a valid status are
  // all refused.
  for (const char* refused : {"done", "", "INSERTED", "inserted ", "pending", "error"}) {
    SCOPED_TRACE(refused);
    insert.bind(1, refused);
    try {
      insert.run();
      ADD_FAILURE() << "accepted";
    } catch (const SqliteError& error) {
      EXPECT_EQ(error.code(), SQLITE_CONSTRAINT_CHECK);
    }
    insert.reset();
  }
  // Null is tried apart from the others because a CHECK that comes out as null counts as passed in
  // SQLite. It is the column's NOT NULL that refuses this row, so the CHECK code is not expected.
  insert.bind(1, std::nullopt);
  EXPECT_THROW(insert.run(), SqliteError);
  // One row per valid status shows that the refused inserts left nothing behind.
  EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM history"), std::ssize(ALL_DELIVERY_STATUSES));
}

TEST(Schema, DictionaryRuleTypesAndNullsAreChecked) {
  TempDir dir;
  Connection conn = connect(dir / "history.db");
  ensure_schema(conn);
  struct Case {
    std::optional<std::string> type;
    std::optional<std::string> pat;
    std::optional<std::string> repl;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"normalize", "впс", "VPS", true},
      {"replace", "прот", "прод", true},
      {"regex", "a", "b", false},
      {"Replace", "a", "b", false},
      {std::nullopt, "a", "b", false},
      {"replace", std::nullopt, "b", false},
      {"replace", "a", std::nullopt, false},
  };
  for (const auto& c : cases) {
    Statement insert = conn.prepare("INSERT INTO dictionary (type, pat, repl) VALUES (?, ?, ?)");
    insert.bind_all(c.type, c.pat, c.repl);
    if (c.accepted) {
      EXPECT_NO_THROW(insert.run());
    } else {
      EXPECT_THROW(insert.run(), SqliteError);
    }
  }
  // The inserts do not mention enabled, so counting by it also shows that the default of 1 was
  // filled in for both accepted rules.
  EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM dictionary WHERE enabled = 1"), 2);
}

std::vector<std::int64_t> fts_ids(Connection& conn, const std::string& word) {
  // Inside double quotes the word is a plain string to FTS5 and not part of its query language.
  // The rowid of an index entry is the id of the history row.
  Statement stmt =
      conn.prepare("SELECT rowid FROM history_fts WHERE history_fts MATCH ? ORDER BY rowid");
  stmt.bind_all("\"" + word + "\"");
  std::vector<std::int64_t> ids;
  while (stmt.step())
    ids.push_back(stmt.get_int(0));
  return ids;
}

void expect_index_consistent(Connection& conn) {
  // With rank 1, FTS5 also compares the index with the content table.
  EXPECT_NO_THROW(conn.exec_script(
      "INSERT INTO history_fts (history_fts, rank) VALUES ('integrity-check', 1)"));
}

TEST(Schema, TriggersKeepTheIndexInStepWithTheFinalText) {
  TempDir dir;
  Connection conn = connect(dir / "history.db");
  ensure_schema(conn);
  // The id is 7 and seq is 1, so the results below show that the index follows the id. text_final
  // is left null on purpose.
  conn.exec_script(
      "INSERT INTO history (id, seq, created_at, duration_ms, delivery_status) "
      "VALUES (7, 1, 1, 1, 'pending_transcribe')");
  EXPECT_TRUE(fts_ids(conn, "hello").empty()) << "a row without text is found by nothing";
  expect_index_consistent(conn);

  conn.exec_script("UPDATE history SET text_final = 'hello brave world' WHERE id = 7");
  EXPECT_EQ(fts_ids(conn, "brave"), std::vector<std::int64_t>{7});

  conn.exec_script("UPDATE history SET text_final = 'goodbye world' WHERE id = 7");
  // An update has to take out the words of the old text as well as add the new ones; otherwise
  // "brave" would still lead to this row.
  EXPECT_TRUE(fts_ids(conn, "brave").empty());
  EXPECT_EQ(fts_ids(conn, "goodbye"), std::vector<std::int64_t>{7});
  expect_index_consistent(conn);

  // Other columns leave the index entry as it was.
  conn.exec_script(
      "UPDATE history SET delivery_status = 'inserted', text_raw = 'brave', retry_count = 3 "
      "WHERE id = 7");
  EXPECT_EQ(fts_ids(conn, "goodbye"), std::vector<std::int64_t>{7});
  // The update above put "brave" into text_raw, so a hit here would mean that the raw text is
  // indexed too.
  EXPECT_TRUE(fts_ids(conn, "brave").empty());
  expect_index_consistent(conn);

  conn.exec_script("DELETE FROM history WHERE id = 7");
  EXPECT_TRUE(fts_ids(conn, "goodbye").empty());
  EXPECT_TRUE(fts_ids(conn, "world").empty());
  expect_index_consistent(conn);
}

TEST(Schema, NewerFileIsRefusedAndLeftUntouched) {
  TempDir dir;
  const auto path = dir / "history.db";
  {
    Connection conn = connect(path);
    conn.exec_script("CREATE TABLE future (x); PRAGMA user_version = 2;");
  }
  // The connection above is closed by now. SQLite folds a write-ahead log into the main file when
  // the last connection closes, so these bytes are the whole database.
  const std::string before = read_bytes(path);
  Connection conn = connect(path);
  try {
    ensure_schema(conn);
    FAIL() << "accepted a newer schema";
  } catch (const SchemaTooNew& error) {
    EXPECT_EQ(error.found(), 2);
    EXPECT_STREQ(error.what(), "history.db has schema version 2, this build understands 1");
  }
  EXPECT_EQ(schema_version(conn), 2);
  EXPECT_EQ(names_of(conn, "table"), std::vector<std::string>{"future"});
  // This counter covers only inserted, updated and deleted rows. A changed header or a new table
  // would not show in it, hence the comparison of the bytes as well.
  EXPECT_EQ(conn.total_changes(), 0);
  EXPECT_EQ(read_bytes(path), before);
}

TEST(Schema, CurrentFileIsNotWritten) {
  TempDir dir;
  const auto path = dir / "history.db";
  {
    Connection conn = connect(path);
    ensure_schema(conn);
    // Moves everything from the write-ahead log into the main file and cuts the log to zero
    // length, so that any later write stands out.
    conn.exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const std::string before = read_bytes(path);
  Connection conn = connect(path);
  ensure_schema(conn);
  EXPECT_EQ(conn.total_changes(), 0);
  EXPECT_EQ(schema_version(conn), 1);
  EXPECT_EQ(read_bytes(path), before);
  // In WAL mode a change goes to this file first and would leave the main file's bytes the same
  // for a while, so the check above is not enough without this one.
  EXPECT_EQ(std::filesystem::file_size(dir / "history.db-wal"), 0u);
}

TEST(Schema, CreationBrokenOffPartWayCompletesOnTheNextStart) {
  TempDir dir;
  const auto path = dir / "history.db";
  {
    // What a run cut short after the first objects leaves: version 0.
    Connection conn = connect(path);
    const std::string ddl(DDL);
    // Cuts the script just before the full-text table. The stamp is the last statement, so it is
    // not reached, and the objects made so far stay in the file.
    conn.exec_script(ddl.substr(0, ddl.find("CREATE VIRTUAL TABLE")));
    ASSERT_EQ(schema_version(conn), 0);
  }
  Connection conn = connect(path);
  // The script now runs over objects that already exist, which must not stop it from creating the
  // rest.
  ensure_schema(conn);
  EXPECT_EQ(schema_version(conn), 1);
  EXPECT_EQ(names_of(conn, "trigger"),
            (std::vector<std::string>{"history_ad", "history_ai", "history_au"}));
}

TEST(Schema, LadderStepsRunInOrderEachStampedAndCommitted) {
  TempDir dir;
  Connection conn = connect(dir / "history.db");
  ensure_schema(conn);
  std::vector<std::int64_t> ran;
  // A step is filed under the version it starts from: 1 leads to 2 and 2 leads to 3, which is the
  // target passed below.
  const MigrationLadder ladder = {
      {1,
       [&](Connection& c) {
         ran.push_back(1);
         // ensure_schema() opens the transaction, so a step must not begin or commit one itself.
         EXPECT_TRUE(c.in_transaction());
         c.exec_script("ALTER TABLE history ADD COLUMN mood TEXT");
       }},
      {2,
       [&](Connection& c) {
         ran.push_back(2);
         c.exec_script("CREATE TABLE extra (x)");
       }},
  };
  ensure_schema(conn, ladder, 3);
  EXPECT_EQ(ran, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(schema_version(conn), 3);
  EXPECT_FALSE(conn.in_transaction());
  // ADD COLUMN puts the new column at the end, so the last entry shows whether the first step took
  // effect.
  EXPECT_EQ(columns_of(conn, "history").back().name, "mood");
}

TEST(Schema, FailingOrMissingStepLeavesTheLastCommittedVersion) {
  TempDir dir;
  Connection conn = connect(dir / "history.db");
  ensure_schema(conn);
  const MigrationLadder failing = {
      {1, [](Connection& c) { c.exec_script("CREATE TABLE extra (x)"); }},
      {2,
       [](Connection& c) {
         // The table is created before the throw so that there is something to undo; SQLite rolls
         // back schema changes like any other write.
         c.exec_script("CREATE TABLE doomed (x)");
         throw std::runtime_error("step broke");
       }},
  };
  EXPECT_THROW(ensure_schema(conn, failing, 3), std::runtime_error);
  // The first step was committed by itself, so its table and the stamp 2 outlive the failure of
  // the second, and a later run can go on from there.
  EXPECT_EQ(schema_version(conn), 2);
  EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'doomed'"), 0);
  EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'extra'"), 1);

  try {
    // The file stands at 2 and 3 is wanted, but the ladder has no step from 2. That has to raise
    // and not stamp the file anyway.
    ensure_schema(conn, MigrationLadder{}, 3);
    FAIL() << "no step, yet accepted";
  } catch (const MigrationMissing& error) {
    EXPECT_EQ(error.version(), 2);
    EXPECT_STREQ(error.what(), "no migration from schema version 2");
  }
  EXPECT_EQ(schema_version(conn), 2);
  EXPECT_TRUE(migrations().empty());
}

TEST(Schema, AFileThatIsNoDatabaseRaisesAndStaysAsItWas) {
  TempDir dir;
  const auto path = dir / "history.db";
  // As long as a small database, but without SQLite's header. SQLite reads a file only when it
  // first needs to, so the error may come from either call in the block below.
  const std::string garbage(4096, 'x');
  write_bytes(path, garbage);
  EXPECT_THROW(
      {
        Connection conn = connect(path);
        ensure_schema(conn);
      },
      SqliteError);
  EXPECT_EQ(read_bytes(path), garbage);
}

// UTF-8 text as a path (a plain std::string is read in the ANSI code page on
// Windows).
std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

TEST(Connections, ReadWriteAndReadOnlySettings) {
  TempDir dir;
  // Characters that mean something in a URI must survive the read-only open
  // (Windows allows no "?" in a name).
#ifdef _WIN32
  const auto folder = dir / utf8_path("odd #%&= ключ");
#else
  // In a URI "?" starts the parameters, "#" a fragment and "%" an escape, while "&" and "=" divide
  // parameters. Left as they are, they would open another file or change the mode.
  const auto folder = dir / utf8_path("odd ?#%&= ключ");
#endif
  std::filesystem::create_directories(folder);
  const auto path = folder / "history.db";
  // The writer goes first because the read-only open does not create a file.
  Connection writer = connect(path);
  ensure_schema(writer);
  EXPECT_EQ(writer.query_int("PRAGMA busy_timeout"), 5000);
  // With this on, SQLite overwrites deleted content with zeros, so removed text does not linger in
  // the file.
  EXPECT_EQ(writer.query_int("PRAGMA secure_delete"), 1);

  Connection reader = connect_read_only(path);
  EXPECT_EQ(reader.query_int("PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(utf8_path(reader.filename()), std::filesystem::absolute(path));
  try {
    reader.exec_script("INSERT INTO dictionary (type, pat, repl) VALUES ('replace', 'a', 'b')");
    FAIL() << "the read-only connection wrote";
  } catch (const SqliteError& error) {
    EXPECT_EQ(error.primary_code(), SQLITE_READONLY);
  }

  // WAL: the reader reads the last commit while the writer holds a write.
  writer.exec_script("INSERT INTO dictionary (type, pat, repl) VALUES ('replace', 'a', 'b')");
  {
    Transaction tx(writer);
    writer.exec_script("INSERT INTO dictionary (type, pat, repl) VALUES ('replace', 'c', 'd')");
    // The writer has two rows at this point, but the second is not committed, so the reader still
    // sees one and is not blocked.
    EXPECT_EQ(reader.query_int("SELECT COUNT(*) FROM dictionary"), 1);
    tx.commit();
  }
  EXPECT_EQ(reader.query_int("SELECT COUNT(*) FROM dictionary"), 2);
}

TEST(Connections, ReadOnlyOpenOfAMissingFileFailsWithoutCreatingIt) {
  TempDir dir;
  EXPECT_THROW(connect_read_only(dir / "absent.db"), SqliteError);
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.db"));
}

TEST(Connections, FileUriEncodesWhatWouldChangeItsMeaning) {
  struct Case {
    std::string path;
    std::string uri;
  };
#ifdef _WIN32
  // A drive letter takes the empty authority; separators become slashes.
  const std::vector<Case> cases = {
      {"C:\\a\\b\\history.db", "file:///C:/a/b/history.db?mode=ro"},
      {"C:\\a b\\h.db", "file:///C:/a%20b/h.db?mode=ro"},
      {"C:\\x=1#f%\\h.db", "file:///C:/x%3D1%23f%25/h.db?mode=ro"},
      {"C:\\а\\h.db", "file:///C:/%D0%B0/h.db?mode=ro"},
      {"C:\\a\\.\\b\\..\\h.db", "file:///C:/a/h.db?mode=ro"},
  };
#else
  // The slashes stay, and the reserved characters become their byte values, such as "?" as %3F.
  // The Cyrillic letter takes two escapes because it is two bytes in UTF-8. Dot segments are
  // resolved before encoding: "/a/./b/../h.db" becomes "/a/h.db".
  const std::vector<Case> cases = {
      {"/a/b/history.db", "file:/a/b/history.db?mode=ro"},
      {"/a b/h.db", "file:/a%20b/h.db?mode=ro"},
      {"/q?x=1#f%/h.db", "file:/q%3Fx%3D1%23f%25/h.db?mode=ro"},
      {"/а/h.db", "file:/%D0%B0/h.db?mode=ro"},
      {"/a/./b/../h.db", "file:/a/h.db?mode=ro"},
  };
#endif
  for (const auto& c : cases)
    EXPECT_EQ(file_uri(utf8_path(c.path), "mode=ro"), c.uri) << c.path;
}

TEST(Transactions, RollBackUnlessCommitted) {
  TempDir dir;
  Connection conn = connect(dir / "history.db");
  ensure_schema(conn);
  const auto count = [&] { return conn.query_int("SELECT COUNT(*) FROM dictionary"); };
  EXPECT_THROW(with_transaction(conn,
                                [](Connection& c) {
                                  c.exec_script(
                                      "INSERT INTO dictionary (type, pat, repl) "
                                      "VALUES ('replace', 'a', 'b')");
                                  c.exec_script(
                                      "INSERT INTO dictionary (type, pat, repl) "
                                      "VALUES ('bogus', 'a', 'b')");
                                }),
               SqliteError);
  // The first insert was valid and only the second broke the type check, so a count of zero shows
  // that both went together.
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(conn.in_transaction());
  {
    // Leaving the block without commit() makes the destructor roll back, with no exception
    // involved.
    Transaction abandoned(conn);
    conn.exec_script("INSERT INTO dictionary (type, pat, repl) VALUES ('replace', 'a', 'b')");
  }
  EXPECT_EQ(count(), 0);
  // The callback's result is passed on to the caller. It is 1 because the earlier inserts were
  // undone and the table is empty again.
  EXPECT_EQ(
      with_transaction(
          conn,
          [](Connection& c) {
            c.exec_script("INSERT INTO dictionary (type, pat, repl) VALUES ('replace', 'a', 'b')");
            return c.last_insert_rowid();
          }),
      1);
  EXPECT_EQ(count(), 1);
}

TEST(Statements, BoundTextIsNeverReadAsSql) {
  TempDir dir;
  Connection conn = connect(dir / "history.db");
  ensure_schema(conn);
  const std::string hostile = "x'); DROP TABLE history; --";
  Statement insert =
      conn.prepare("INSERT INTO dictionary (type, pat, repl) VALUES ('replace', ?, ?)");
  // The length is given because the text holds a zero byte; taken as a plain literal it would end
  // after "a". Both binding and reading have to go by length too.
  insert.bind_all(hostile, std::string("a\0b", 3));
  insert.run();
  Statement read = conn.prepare("SELECT pat, repl FROM dictionary");
  ASSERT_TRUE(read.step());
  EXPECT_EQ(read.get_text("pat"), hostile);
  EXPECT_EQ(read.get_text(1), std::string("a\0b", 3));
  // A column name the query does not have raises instead of giving an empty text.
  EXPECT_THROW(read.get_text("missing"), std::out_of_range);
  EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'history'"), 1);
}

}  // namespace
}  // namespace sorrelvox::db
