#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/store/sqlite.h"

namespace sorrelvox {

// The ids of one page of full-text matches, newest press first (created_at
// descending, then id descending). `match` is an FTS5 query already made
// safe. The newest ids come straight from the index; rows whose press time
// runs against their id order are found by a bounded look at the created_at
// index, so the page is exact however the clock moved. Raises
// db::SqliteError when the engine refuses the query.
std::vector<std::int64_t> search_page_ids(db::Connection& conn, std::string_view match,
                                          std::int64_t limit, std::int64_t offset);

}  // namespace sorrelvox
