// History search from any query over a real database: the page equals what
// one plain, sorted SQL statement answers, whatever the press times, the
// page size and the offset.
#include <utf8proc.h>

#include "core/store/db.h"
#include "core/store/fts_query.h"
#include "core/store/history.h"
#include "fuzz_support.h"

namespace {

using namespace sorrelvox;

// Mixes scripts and letter cases with words that look like query syntax, such as OR and NEAR(, so
// stored text can resemble operators.
constexpr std::string_view WORDS[] = {
    "alpha", "beta", "кое-что", "Ёлка", "ёлка",         "near", "NEAR(", "\"quoted\"",
    "a*b",   "中文", "😀",       "OR",   "text_final:x", "x",    "x x",   "-",
};

// Opened, with its schema built, once per process; the runs share it and clear the rows
// themselves.
db::Connection& connection() {
  static db::Connection conn = [] {
    db::Connection opened = db::connect(fuzz::scratch_folder() / "history.db");
    db::ensure_schema(opened);
    // Scratch data: no need to wait for the disk on every row.
    opened.exec_script("PRAGMA synchronous=OFF;");
    return opened;
  }();
  return conn;
}

bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8proc_int32_t cp = -1;
    const utf8proc_ssize_t length =
        utf8proc_iterate(bytes + pos, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    // A zero length would leave pos where it is and loop for ever, so it ends the scan as an error
    // does.
    if (length <= 0) return false;
    pos += static_cast<std::size_t>(length);
  }
  return true;
}

// A query that is not UTF-8 finds nothing; otherwise every match, sorted.
std::vector<std::int64_t> oracle(db::Connection& conn, std::string_view query, std::int64_t limit,
                                 std::int64_t offset) {
  if (!is_utf8(query)) return {};
  const std::string match = neutral_fts_query(query);
  if (match.empty()) return {};
  try {
    // All matches are sorted before LIMIT and OFFSET cut the page, and the id settles equal times.
    // Rows 1, 2 and 3 at 1003, 1001 and 1003 sort as 3, 1, 2, so limit 2 with offset 1 yields 1,
    // 2.
    db::Statement stmt = conn.prepare(
        "SELECT id FROM history WHERE id IN "
        "(SELECT rowid FROM history_fts WHERE history_fts MATCH ?) "
        "ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
    stmt.bind_all(match, limit, offset);
    std::vector<std::int64_t> ids;
    while (stmt.step())
      ids.push_back(stmt.get_int(0));
    return ids;
  } catch (const db::SqliteError&) {
    // A refused statement counts as an empty page, so the search must also return no rows to
    // agree.
    return {};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  db::Connection& conn = connection();
  // Rows left from the previous input would make the outcome depend on more than this one.
  conn.exec_script("DELETE FROM history;");
  HistoryStore store(conn);

  const int rows = in.byte() % 24;
  for (int i = 0; i < rows; ++i) {
    NewHistoryRow row;
    row.seq = i + 1;
    // Few distinct times, so ties and presses against the id order are common.
    row.created_at = 1000 + in.byte() % 8;
    row.now = row.created_at;
    const std::int64_t id = store.add(row);
    std::string text;
    // The loop includes zero, so a row gets one to four words: a byte of 6 gives w = 2 and three
    // words.
    for (int w = in.byte() % 4; w >= 0; --w) {
      if (!text.empty()) text += ' ';
      text += WORDS[in.byte() % std::size(WORDS)];
    }
    store.record_transcription(id, {Transcript(text), Transcript(text), "ru", "groq", 1.0, 10});
  }
  // Limit (1 to 6) and offset (0 to 4) must be read before rest() takes what remains as the query.
  const std::int64_t limit = 1 + in.byte() % 6;
  const std::int64_t offset = in.byte() % 5;
  const std::string_view query = in.rest();

  std::vector<std::int64_t> found;
  for (const HistoryRow& row : store.search(query, limit, offset))
    found.push_back(row.id);
  const std::vector<std::int64_t> expected = oracle(conn, query, limit, offset);
  // The dump has to come before the check, which aborts on a mismatch.
  if (found != expected && std::getenv("SV_FUZZ_EXPLAIN") != nullptr) {
    db::Statement all = conn.prepare("SELECT id, created_at, text_final FROM history ORDER BY id");
    while (all.step())
      std::fprintf(stderr, "row %lld at %lld: %s\n", static_cast<long long>(all.get_int(0)),
                   static_cast<long long>(all.get_int(1)), all.get_text(2).c_str());
    std::fprintf(stderr, "limit %lld offset %lld\nfound:", static_cast<long long>(limit),
                 static_cast<long long>(offset));
    for (const auto id : found)
      std::fprintf(stderr, " %lld", static_cast<long long>(id));
    std::fprintf(stderr, "\nplain:");
    for (const auto id : expected)
      std::fprintf(stderr, " %lld", static_cast<long long>(id));
    std::fprintf(stderr, "\n");
  }
  fuzz::check(found == expected, "the page equals the plain query");
  return 0;
}
