#include "core/store/fts_query.h"

#include "unicode/utf8.h"

namespace sorrelvox {

std::vector<std::string_view> search_tokens(std::string_view query) {
  std::vector<std::string_view> tokens;
  std::size_t start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < query.size()) {
    // A byte that is not UTF-8 is kept inside its token as it is; the C0
    // separators and NEL count as white space, as in most text tools. So
    // does NUL, which the full-text engine would read as the end of the
    // query and refuse it.
    const unicode::Unit unit = unicode::unit_at(query, pos);
    const bool space = unit.cp == 0 || unicode::is_white_space(unit.cp);
    if (space && start != std::string_view::npos) {
      tokens.push_back(query.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += unit.length;
  }
  if (start != std::string_view::npos) tokens.push_back(query.substr(start));
  return tokens;
}

std::string neutral_fts_query(std::string_view query) {
  std::string out;
  for (std::string_view token : search_tokens(query)) {
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : token) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace sorrelvox
