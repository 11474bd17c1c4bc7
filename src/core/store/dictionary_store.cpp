/*
 * Moves the dictionary's rules between memory and their table. A save deletes the old rows and
 * inserts the new ones in rule order, and a load sorts by id to get that order back.
 */
#include "core/store/dictionary_store.h"

#include <stdexcept>

#include "core/store/sqlite.h"

namespace sorrelvox {

Dictionary load_dictionary(db::Connection& conn) {
  db::Statement stmt = conn.prepare("SELECT type, pat, repl, enabled FROM dictionary ORDER BY id");
  std::vector<Rule> rules;
  while (stmt.step()) {
    const auto type = rule_type_from_string(stmt.get_text("type"));
    // The table's check constraint admits only the two known kinds.
    if (!type) throw std::runtime_error("dictionary row holds an unknown rule type");
    rules.push_back(
        {*type, stmt.get_text("pat"), stmt.get_text("repl"), stmt.get_int("enabled") != 0});
  }
  // The default-constructed dictionary is returned here, not one built from an empty rule list.
  if (rules.empty()) return Dictionary();
  return Dictionary(std::move(rules));
}

void save_dictionary(db::Connection& conn, const Dictionary& dictionary) {
  db::with_transaction(conn, [&](db::Connection& c) {
    c.exec_script("DELETE FROM dictionary");
    db::Statement insert =
        c.prepare("INSERT INTO dictionary (type, pat, repl, enabled) VALUES (?, ?, ?, ?)");
    for (const Rule& rule : dictionary.rules()) {
      insert.bind_all(to_string(rule.type), rule.pat, rule.repl, rule.enabled);
      insert.run();
      // SQLite refuses new bindings on a stepped statement until it is reset, so the next rule
      // depends on this.
      insert.reset();
    }
  });
}

}  // namespace sorrelvox
