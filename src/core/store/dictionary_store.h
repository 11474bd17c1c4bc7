#pragma once

#include "core/store/db.h"
#include "core/text/dictionary.h"

namespace sorrelvox {

// The dictionary table of history.db. The matcher itself knows nothing of
// storage; these read and write its rules. Called on the thread that owns
// the connection; database errors propagate as db::SqliteError.

// The rules of the dictionary table in id order, or the defaults when the
// table is empty (nothing is written then).
Dictionary load_dictionary(db::Connection& conn);

// Replaces the table's rules with these in one transaction; on failure the
// previous rules stay and the database error propagates.
void save_dictionary(db::Connection& conn, const Dictionary& dictionary);

}  // namespace sorrelvox
