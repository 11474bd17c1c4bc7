/*
 * Checks how dictionary rules are written to and read from an SQLite table. Tests save rules
 * through save_dictionary and compare what load_dictionary gives back, while rows() counts the
 * table directly to tell stored rules from the defaults that loading supplies.
 */
#include "core/store/dictionary_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/sqlite.h"
#include "core/store/temp_dir.h"

namespace sorrelvox {
namespace {

Rule replace(std::string pat, std::string repl, bool enabled = true) {
  return {RuleType::REPLACE, std::move(pat), std::move(repl), enabled};
}

// conn_ opens a file under dir_, so dir_ must stay declared first; it is then also destroyed after
// the connection.
class DictionaryTable : public ::testing::Test {
 protected:
  DictionaryTable() : conn_(db::connect(dir_ / "history.db")) { db::ensure_schema(conn_); }
  std::int64_t rows() { return conn_.query_int("SELECT COUNT(*) FROM dictionary"); }

  test::TempDir dir_;
  db::Connection conn_;
};

TEST_F(DictionaryTable, EmptyTableLoadsTheDefaultsWithoutWriting) {
  // An insert followed by a delete would leave the row count at 0 but still raise this counter.
  const std::int64_t changes = conn_.total_changes();
  const Dictionary loaded = load_dictionary(conn_);
  EXPECT_EQ(loaded.rules(), default_rules());
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(conn_.total_changes(), changes);
}

TEST_F(DictionaryTable, SavedRulesComeBackInOrderWithTheirSwitches) {
  const std::vector<Rule> rules = {
      {RuleType::NORMALIZE, "zz|кубер", "Kubernetes", false},
      replace("a", "b"),
      {RuleType::NORMALIZE, "x'); DROP TABLE dictionary; --", "safe", true},
  };
  save_dictionary(conn_, Dictionary(rules));
  EXPECT_EQ(load_dictionary(conn_).rules(), rules);
  conn_.exec_script("UPDATE dictionary SET enabled = 7 WHERE repl = 'b'");
  EXPECT_TRUE(load_dictionary(conn_).rules()[1].enabled) << "any non-zero value is on";

  // A second save replaces the whole set; an empty one empties the table.
  save_dictionary(conn_, Dictionary({replace("q", "r")}));
  EXPECT_EQ(load_dictionary(conn_).rules(), std::vector<Rule>{replace("q", "r")});
  save_dictionary(conn_, Dictionary(std::vector<Rule>{}));
  EXPECT_EQ(rows(), 0);
  // An emptied table looks the same as one never written, so saving no rules brings the defaults
  // back.
  EXPECT_EQ(load_dictionary(conn_).rules(), default_rules());
}

TEST_F(DictionaryTable, FailedSaveKeepsThePreviousRules) {
  save_dictionary(conn_, Dictionary({replace("a", "b")}));
  // A trigger makes the second insert fail half-way through the save.
  conn_.exec_script(
      "CREATE TRIGGER refuse BEFORE INSERT ON dictionary WHEN new.pat = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The insert of "c" succeeds before "bad" is refused, so rule "a" survives only if the whole
  // replacement is one transaction.
  EXPECT_THROW(save_dictionary(conn_, Dictionary({replace("c", "d"), replace("bad", "e")})),
               db::SqliteError);
  EXPECT_EQ(load_dictionary(conn_).rules(), std::vector<Rule>{replace("a", "b")});
  EXPECT_FALSE(conn_.in_transaction());
}

}  // namespace
}  // namespace sorrelvox
