#include "core/store/fts_query.h"

#include <utf8proc.h>

namespace sorrelvox {
namespace {

bool is_space(utf8proc_int32_t cp) {
  // The C0 separators and NEL count as white space, as in most text tools.
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0d) || (cp >= 0x1c && cp <= 0x1f) || cp == 0x85) {
    return true;
  }
  const utf8proc_category_t category = utf8proc_category(cp);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

}  // namespace

std::vector<std::string_view> search_tokens(std::string_view query) {
  std::vector<std::string_view> tokens;
  std::size_t start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < query.size()) {
    utf8proc_int32_t cp = -1;
    utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(query.data() + pos),
                         static_cast<utf8proc_ssize_t>(query.size() - pos), &cp);
    // A byte that is not UTF-8 is kept inside its token as it is.
    if (length <= 0) length = 1;
    const bool space = cp >= 0 && is_space(cp);
    if (space && start != std::string_view::npos) {
      tokens.push_back(query.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += static_cast<std::size_t>(length);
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
