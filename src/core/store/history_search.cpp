#include "core/store/history_search.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace sorrelvox {
namespace {

struct Hit {
  std::int64_t id;
  std::int64_t created_at;
};

// Newest press first; the id breaks ties.
bool newer(const Hit& a, const Hit& b) {
  return a.created_at != b.created_at ? a.created_at > b.created_at : a.id > b.id;
}

// More rows out of id order than this, and the page is taken the plain way.
constexpr std::int64_t OUT_OF_ORDER_CAP = 2000;

std::vector<Hit> read_hits(db::Statement& stmt) {
  std::vector<Hit> hits;
  while (stmt.step())
    hits.push_back({stmt.get_int(0), stmt.get_int(1)});
  return hits;
}

// Every match sorted in the database: exact whatever the data, slow for
// words found in most rows.
std::vector<std::int64_t> plain_page(db::Connection& conn, std::string_view match,
                                     std::int64_t limit, std::int64_t offset) {
  db::Statement stmt = conn.prepare(
      "SELECT id FROM history WHERE id IN "
      "(SELECT rowid FROM history_fts WHERE history_fts MATCH ?) "
      "ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
  stmt.bind_all(match, limit, offset);
  std::vector<std::int64_t> ids;
  while (stmt.step())
    ids.push_back(stmt.get_int(0));
  return ids;
}

}  // namespace

std::vector<std::int64_t> search_page_ids(db::Connection& conn, std::string_view match,
                                          std::int64_t limit, std::int64_t offset) {
  if (limit <= 0) return {};
  if (offset > std::numeric_limits<std::int64_t>::max() - limit) {
    return plain_page(conn, match, limit, offset);
  }
  const std::int64_t wanted = offset + limit;

  // The `wanted` matches with the greatest ids, read from the index in
  // rowid order without sorting anything.
  db::Statement newest = conn.prepare(
      "SELECT f.rowid, h.created_at FROM history_fts AS f JOIN history AS h ON h.id = f.rowid "
      "WHERE history_fts MATCH ? ORDER BY f.rowid DESC LIMIT ?");
  newest.bind_all(match, wanted);
  std::vector<Hit> hits = read_hits(newest);

  if (static_cast<std::int64_t>(hits.size()) == wanted) {
    // Any other match that belongs on the page has a smaller id than every
    // candidate and was pressed after the oldest one (an equal time loses
    // the tie on id).
    std::int64_t oldest_press = hits.front().created_at;
    std::int64_t lowest_id = hits.front().id;
    for (const Hit& hit : hits) {
      oldest_press = std::min(oldest_press, hit.created_at);
      lowest_id = std::min(lowest_id, hit.id);
    }
    db::Statement late =
        conn.prepare("SELECT id, created_at FROM history WHERE created_at > ? AND id < ? LIMIT ?");
    late.bind_all(oldest_press, lowest_id, OUT_OF_ORDER_CAP + 1);
    const std::vector<Hit> suspects = read_hits(late);
    if (static_cast<std::int64_t>(suspects.size()) > OUT_OF_ORDER_CAP) {
      return plain_page(conn, match, limit, offset);
    }
    if (!suspects.empty()) {
      std::int64_t low = suspects.front().id;
      std::int64_t high = low;
      for (const Hit& s : suspects) {
        low = std::min(low, s.id);
        high = std::max(high, s.id);
      }
      db::Statement matching = conn.prepare(
          "SELECT rowid FROM history_fts WHERE history_fts MATCH ? AND rowid BETWEEN ? AND ?");
      matching.bind_all(match, low, high);
      std::unordered_set<std::int64_t> matched;
      while (matching.step())
        matched.insert(matching.get_int(0));
      for (const Hit& s : suspects) {
        if (matched.contains(s.id)) hits.push_back(s);
      }
    }
  }

  std::sort(hits.begin(), hits.end(), newer);
  std::vector<std::int64_t> ids;
  for (std::size_t i = static_cast<std::size_t>(offset);
       i < hits.size() && ids.size() < static_cast<std::size_t>(limit); ++i) {
    ids.push_back(hits[i].id);
  }
  return ids;
}

}  // namespace sorrelvox
