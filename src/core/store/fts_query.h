#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorrelvox {

// The user's search text split on runs of white space (Unicode spaces and
// line separators included; NUL counts as one too).
std::vector<std::string_view> search_tokens(std::string_view query);

// The FTS5 query that finds every token as a phrase: each token in double
// quotes with inner double quotes doubled, joined by single spaces (an
// implicit AND). No user text is read as FTS5 syntax. Empty when the query
// has no token.
std::string neutral_fts_query(std::string_view query);

}  // namespace sorrelvox
