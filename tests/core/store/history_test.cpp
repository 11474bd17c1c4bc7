/*
 * Runs the history store against a real SQLite file and real audio files, covering row writes,
 * status changes, search, audio retention, failures and a full clear. Tests add rows through the
 * fixture's helpers, then read the result back through the store, the audio folder or raw SQL on
 * the same connection. Two times matter throughout: created_at orders the rows, while now, given
 * with a write, starts the clock by which audio ages. The SearchOrder tests write rows by SQL so
 * that id order and created_at can disagree, and compare each page of results with a plain sorted
 * query.
 */
#include "core/store/history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <functional>
#include <random>

#include "core/store/fts_query.h"
#include "core/store/history_fixture.h"
#include "log/log.h"

namespace sorrelvox {
namespace {

using test::HistoryFixture;
using test::write_bytes;
using S = DeliveryStatus;

class History : public HistoryFixture {};

// Keeps the order of the rows, so comparing the result checks the sorting as well as the content.
std::vector<std::int64_t> ids_of(const std::vector<HistoryRow>& rows) {
  std::vector<std::int64_t> ids;
  for (const auto& row : rows)
    ids.push_back(row.id);
  return ids;
}

TEST_F(History, AddStoresTheRowAndStartsTheClockOnlyForReleasingStatuses) {
  for (const S status : ALL_DELIVERY_STATUSES) {
    SCOPED_TRACE(std::string(to_string(status)));
    NewHistoryRow fresh;
    fresh.seq = 4;
    fresh.created_at = 1000;
    fresh.now = 2500;
    fresh.duration_ms = 1234;
    fresh.status = status;
    fresh.audio_path = audio_dir_ / "a.flac";
    fresh.target_app = "notepad.exe";
    fresh.target_window_cls = "Notepad";
    const auto row = store_.get(store_.add(fresh));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->seq, 4);
    EXPECT_EQ(row->created_at, 1000);
    EXPECT_EQ(row->duration_ms, 1234);
    EXPECT_EQ(row->delivery_status, status);
    EXPECT_EQ(row->audio_path, audio_dir_ / "a.flac");
    EXPECT_EQ(row->target_app, "notepad.exe");
    EXPECT_EQ(row->target_window_cls, "Notepad");
    // created_at is 1000 and now is 2500, so the expected 2500 shows that the clock starts when
    // the row is added and not when the key was pressed.
    EXPECT_EQ(row->audio_release_at,
              releases_audio(status) ? std::optional<std::int64_t>(2500) : std::nullopt);
    // Everything else takes its default.
    EXPECT_FALSE(row->text_raw || row->text_final || row->language || row->provider_id ||
                 row->billed_seconds || row->latency_ms || row->error_code);
    EXPECT_EQ(row->retry_count, 0);
    EXPECT_FALSE(row->polished);
  }
  // The loop takes its expectation from releases_audio itself, so these fixed lists are what pins
  // its answers and those of holds_audio.
  EXPECT_TRUE(releases_audio(S::TOO_SHORT) && releases_audio(S::EMPTY) &&
              releases_audio(S::CANCELLED));
  EXPECT_TRUE(holds_audio(S::PENDING_TRANSCRIBE) && holds_audio(S::PENDING_RETRY) &&
              holds_audio(S::TRANSCRIBE_FAILED));
  const auto bare = store_.get(add(S::PENDING_TRANSCRIBE, 1));
  EXPECT_FALSE(bare->target_app || bare->target_window_cls || bare->audio_path);
}

TEST_F(History, ReleaseClockStartsOnceAndErrorCodeFollowsEachMove) {
  // One set_status call and the state expected after it. The code is both passed in and expected
  // back, so an empty one checks that the previous code is cleared.
  struct Move {
    S status;
    std::int64_t now;
    std::optional<ErrorCode> code;
    std::optional<std::int64_t> release_at;
  };
  struct Case {
    const char* name;
    S born;
    std::vector<Move> moves;
  };
  const std::vector<Case> cases = {
      {"a later releasing status keeps the first clock and clears the code",
       S::PENDING_TRANSCRIBE,
       {{S::INSERTED, 100, ErrorCode::FOCUS_LOST, 100}, {S::LEFT_ON_CLIPBOARD, 200, {}, 100}}},
      {"a move into a holding status keeps a running clock",
       S::PENDING_TRANSCRIBE,
       {{S::INSERTED, 100, {}, 100}, {S::PENDING_RETRY, 300, ErrorCode::NETWORK_DOWN, 100}}},
      {"holding statuses start no clock",
       S::PENDING_TRANSCRIBE,
       {{S::PENDING_RETRY, 100, ErrorCode::NETWORK_DOWN, {}},
        {S::TRANSCRIBE_FAILED, 200, ErrorCode::PROVIDER_ERROR, {}},
        {S::VERIFY_IMPOSSIBLE, 300, {}, 300}}},
      {"a row born releasing keeps its birth time", S::TOO_SHORT, {{S::CANCELLED, 400, {}, 50}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row is born at 50, but that time becomes the release time only for a releasing status.
    // This is why the last case still expects 50 after a move at 400.
    const std::int64_t id = add(c.born, 10, 50);
    for (const auto& move : c.moves) {
      EXPECT_TRUE(store_.set_status(id, move.status, move.now, move.code));
      const auto row = store_.get(id);
      EXPECT_EQ(row->delivery_status, move.status);
      EXPECT_EQ(row->error_code, move.code);
      EXPECT_EQ(row->audio_release_at, move.release_at);
    }
  }
  // An unknown id is reported by a false result from these writes, not by an exception.
  EXPECT_FALSE(store_.set_status(9999, S::INSERTED, 1));
  EXPECT_FALSE(store_.increment_retry(9999));
  EXPECT_FALSE(store_.record_transcription(9999, {}));
}

TEST_F(History, TranscriptionPolishAndRetryWriteOnlyTheirColumns) {
  const std::int64_t id = add(S::PENDING_RETRY, 10);
  // The row gets an error code first, so that the checks after record_transcription can tell a
  // code left alone from one never set.
  store_.set_status(id, S::PENDING_RETRY, 20, ErrorCode::NETWORK_DOWN);
  ASSERT_TRUE(store_.record_transcription(
      id, {Transcript("raw words"), Transcript("final words"), "ru", "groq", 2.5, 321}));
  auto row = store_.get(id);
  EXPECT_EQ(row->text_raw, Transcript("raw words"));
  EXPECT_EQ(row->text_final, Transcript("final words"));
  EXPECT_EQ(row->language, "ru");
  EXPECT_EQ(row->provider_id, "groq");
  EXPECT_EQ(row->billed_seconds, 2.5);
  EXPECT_EQ(row->latency_ms, 321);
  EXPECT_EQ(row->delivery_status, S::PENDING_RETRY) << "the status is not touched";
  EXPECT_EQ(row->error_code, ErrorCode::NETWORK_DOWN);
  EXPECT_EQ(ids_of(store_.search("final")), std::vector<std::int64_t>{id});

  ASSERT_TRUE(store_.set_polished_text(id, Transcript("polished words")));
  row = store_.get(id);
  EXPECT_TRUE(row->polished);
  EXPECT_EQ(row->text_raw, Transcript("raw words"));
  EXPECT_EQ(row->text_final, Transcript("polished words"));
  // Polishing must also take the replaced words out of the search index; a stale entry would still
  // find the row by "final".
  EXPECT_TRUE(store_.search("final").empty());
  EXPECT_EQ(ids_of(store_.search("polished")), std::vector<std::int64_t>{id});

  store_.increment_retry(id);
  store_.increment_retry(id);
  EXPECT_EQ(store_.get(id)->retry_count, 2);
  EXPECT_FALSE(store_.get(id + 1));
}

TEST_F(History, StartupScanAndWaitingCountCoverBothPendingStatuses) {
  // The row pressed last is added first, so id order and press order disagree and the expected
  // list needs sorting by created_at. The fixture raises seq with each add, which is why this row
  // expects 1 and the early one 3.
  const auto late = add(S::PENDING_RETRY, 300, 0, audio_dir_ / "late.flac");
  add(S::TRANSCRIBE_FAILED, 50);
  const auto early = add(S::PENDING_TRANSCRIBE, 100, 0, audio_dir_ / "early.flac");
  add(S::INSERTED, 200, 200);
  store_.increment_retry(late);
  EXPECT_EQ(store_.count_waiting(), 2);
  const auto pending = store_.pending_at_startup();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0],
            (PendingRow{early, 3, 100, 1500, audio_dir_ / "early.flac", S::PENDING_TRANSCRIBE, 0}));
  EXPECT_EQ(pending[1],
            (PendingRow{late, 1, 300, 1500, audio_dir_ / "late.flac", S::PENDING_RETRY, 1}));
}

TEST_F(History, LastShownIsTheNewestLiveDelivery) {
  EXPECT_FALSE(store_.last_shown());
  for (const S status : {S::PENDING_TRANSCRIBE, S::PENDING_RETRY, S::TRANSCRIBE_FAILED,
                         S::CANCELLED, S::TOO_SHORT, S::EMPTY}) {
    add(status, 1000);
  }
  EXPECT_FALSE(store_.last_shown()) << "no row in one of the six delivered statuses";

  for (const S status : {S::INSERTED, S::LEFT_ON_CLIPBOARD, S::WITHHELD, S::FOCUS_LOST,
                         S::VERIFY_IMPOSSIBLE, S::BLOCKED_SECURE}) {
    SCOPED_TRACE(std::string(to_string(status)));
    // seq_ has counted the six rows above, so the first press time here is 2006 and each later row
    // is one newer. Every delivered status must therefore take over as the last one shown.
    const std::int64_t live = add(status, 2000 + seq_);
    EXPECT_EQ(store_.last_shown()->id, live);
  }
  const std::int64_t live = store_.last_shown()->id;
  // A newer row completed by the retry track is never offered.
  const std::int64_t retried = add(S::INSERTED, 9000);
  // At 9000 this row is newer than every other, so its retry count is the only thing that can keep
  // it from being offered.
  store_.increment_retry(retried);
  EXPECT_EQ(store_.last_shown()->id, live);
}

TEST_F(History, SearchTreatsEveryTokenAsAPhraseOfWords) {
  const auto hyphen = add_text("мы кое-что нашли", 100);
  const auto near = add_text("near the NEAR( operator OR column", 200);
  const auto both = add_text("alpha beta gamma", 300);
  const auto star = add_text("a * b - c", 400);
  add_text("кое где что", 500);  // has both words, not as one phrase

  struct Case {
    // Some queries contain a NUL byte, so they need a std::string with an explicit length; a C
    // string would end at the NUL.
    std::string query;
    std::vector<std::int64_t> ids;
  };
  // Every token must match, in any order, while the words inside one token must stand next to each
  // other. So "gamma alpha" finds "alpha beta gamma", but "кое-что" does not find "кое где что".
  const std::vector<Case> cases = {
      {"кое-что", {hyphen}},       {"КОЕ-ЧТО", {hyphen}},
      {"gamma alpha", {both}},     {"  alpha\t\n beta  ", {both}},
      {"alpha\u00a0beta", {both}},  // a no-break space separates tokens too
      {"alpha OR zzz", {}},         // OR is a word here, not an operator
      {"NEAR(", {near}},           {"operator OR", {near}},
      {"text_final:near", {}},  // no column filter: the phrase "text final near"
      {"alpha delta", {}},
      {std::string("alpha\0", 6), {both}},  // NUL separates like white space
      {std::string("alpha\0beta", 10), {both}},
      {std::string("\0", 1), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ids_of(store_.search(c.query)), c.ids);
  }
  (void)star;
}

TEST_F(History, SearchTextThatLooksLikeSyntaxNeverEscapes) {
  add_text("some ordinary words with \"quotes\" and * stars", 100);
  std::vector<std::string> queries = {
      "\"",          "\"\"",      "\"a",        "a\"",
      "NEAR(",       "NEAR(a b)", "*",          "-",
      "- a",         "^",         "^a",         "a*",
      "(",           ")",         "()",         "AND",
      "OR",          "NOT",       "a AND",      "{text_final}: a",
      "text_final:", ":",         "+",          "'",
      "\\",          "\"*\"",     "a:b:c",      std::string("a\0b", 3),
      "\xff\xfe",    "ok \xc3",   "😀 ل 中文 ё́", std::string(1, '\x01'),
  };
  // The fixed seed gives the same text on every run. Picking single bytes from the alphabet also
  // cuts its multi-byte characters apart, so the query mixes operators with invalid UTF-8.
  std::mt19937 random(7);
  std::string big;
  const std::string alphabet = "ab \"*()-^:{}+NEAR,.ё中😀\t";
  while (big.size() < 10240)
    big += alphabet[random() % alphabet.size()];
  queries.push_back(big);
  // One very long token tests the length of a single phrase, and the 2000 short ones below test
  // the number of phrases in one match expression.
  queries.push_back(std::string(10240, 'a'));
  std::string many;
  for (int i = 0; i < 2000; ++i)
    many += "w" + std::to_string(i) + " ";
  queries.push_back(many);
  for (const auto& query : queries) {
    SCOPED_TRACE(query.substr(0, 40));
    EXPECT_NO_THROW(store_.search(query));
  }
  // The loop shows only that nothing throws. These two check results: quotes around a word do not
  // stop it from matching, and a token without any word finds nothing, even though the stored text
  // contains a star.
  EXPECT_EQ(store_.search("\"quotes\"").size(), 1u);
  EXPECT_EQ(store_.search("*").size(), 0u);
}

TEST_F(History, QueryWithoutTokensDoesNotTouchTheDatabase) {
  add_text("words", 100);
  int statements = 0;
  // SQLite calls this hook as each statement starts and hands it the address of the counter. A
  // count of 0 therefore means that search returned without running any SQL, not merely that it
  // found nothing.
  sqlite3_trace_v2(
      conn_.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* counter, void*, void*) {
        ++*static_cast<int*>(counter);
        return 0;
      },
      &statements);
  // The last entry is white space outside ASCII, an ideographic space and a line separator, which
  // must count as blank too.
  for (const char* blank : {"", " ", "\t\n \r", "\u3000\u2028"}) {
    EXPECT_TRUE(store_.search(blank).empty());
  }
  // The hook holds a pointer to a local variable and the connection outlives this test body, so it
  // has to be removed here.
  sqlite3_trace_v2(conn_.handle(), 0, nullptr, nullptr);
  EXPECT_EQ(statements, 0);
}

TEST_F(History, SearchAndRecentPageNewestFirst) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 6; ++i)
    ids.push_back(add_text("page word " + std::to_string(i), 100 + i));
  add_text("other", 50);
  struct Case {
    std::int64_t limit;
    std::int64_t offset;
    std::vector<std::int64_t> ids;
  };
  // Six rows match and "other" does not. Skipping 5 leaves only the oldest match even with a limit
  // of 3, and skipping all 6 gives an empty page rather than an error.
  const std::vector<Case> cases = {
      {50, 0, {ids[5], ids[4], ids[3], ids[2], ids[1], ids[0]}},
      {2, 0, {ids[5], ids[4]}},
      {2, 2, {ids[3], ids[2]}},
      {3, 5, {ids[0]}},
      {3, 6, {}},
      {0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.offset));
    EXPECT_EQ(ids_of(store_.search("page word", c.limit, c.offset)), c.ids);
  }
  EXPECT_EQ(store_.recent().size(), 7u);
  EXPECT_EQ(store_.recent().back().text_final, Transcript("other"));
  EXPECT_EQ(ids_of(store_.recent(2, 1)), (std::vector<std::int64_t>{ids[4], ids[3]}));
  // SQLite reads a negative LIMIT as no limit at all, so passing one through would return every
  // match.
  EXPECT_THROW(store_.search("page", -1), std::invalid_argument);
  EXPECT_THROW(store_.recent(1, -1), std::invalid_argument);
}

TEST_F(History, CleanupReleasesAudioStrictlyOlderThanRetention) {
  const std::int64_t now = 10'000'000;
  // Sixty minutes of retention put the cutoff at 10,000,000 - 3,600,000 = 6,400,000. A release at
  // exactly that time is kept, and one at 6,399,999 is released.
  const auto at_cutoff = add(S::INSERTED, 1, now - 3'600'000, audio_file("at.flac"));
  const auto before_cutoff = add(S::INSERTED, 2, now - 3'600'001, audio_file("before.flac"));
  const auto missing_file = add(S::EMPTY, 3, 0, audio_dir_ / "gone.flac");
  // A pending row has no release time, so its audio is out of reach of the retention rule however
  // old the row is.
  const auto held = add(S::PENDING_RETRY, 4, 0, audio_file("held.flac"));
  const auto no_audio = add(S::INSERTED, 5, 0);
  store_.record_transcription(before_cutoff, {Transcript("kept text"), Transcript("kept text")});

  const auto released = store_.cleanup(now, 60);
  // A file that is already missing counts as released, so its row loses the path instead of coming
  // up again at each cleanup.
  EXPECT_EQ(released, (std::vector<std::filesystem::path>{audio_dir_ / "gone.flac",
                                                          audio_dir_ / "before.flac"}));
  EXPECT_FALSE(std::filesystem::exists(audio_dir_ / "before.flac"));
  EXPECT_TRUE(std::filesystem::exists(audio_dir_ / "at.flac"));
  EXPECT_TRUE(std::filesystem::exists(audio_dir_ / "held.flac"));
  EXPECT_FALSE(store_.get(before_cutoff)->audio_path);
  EXPECT_FALSE(store_.get(missing_file)->audio_path);
  EXPECT_TRUE(store_.get(at_cutoff)->audio_path);
  EXPECT_TRUE(store_.get(held)->audio_path);
  // Text is kept forever: the row and its text stay.
  EXPECT_EQ(store_.get(before_cutoff)->text_final, Transcript("kept text"));
  EXPECT_EQ(store_.get(no_audio)->delivery_status, S::INSERTED);
  EXPECT_TRUE(store_.cleanup(now, 60).empty());
  // One millisecond later the cutoff is 6,400,001, which makes the release time of at.flac
  // strictly older.
  EXPECT_EQ(store_.cleanup(now + 1, 60),
            std::vector<std::filesystem::path>{audio_dir_ / "at.flac"});
}

TEST_F(History, EvictionKeepsTheNewestWithinTheByteBudget) {
  // Newest first: 700 stays (300 left), 500 goes, 200 stays.
  const auto oldest = add(S::INSERTED, 100, 100, audio_file("oldest.flac", 200));
  const auto middle = add(S::PENDING_RETRY, 200, 0, audio_file("middle.flac", 500));
  const auto newest = add(S::INSERTED, 300, 300, audio_file("newest.flac", 700));
  // The first argument is the row cap, which three rows do not come near, so only the budget of
  // 1000 bytes acts here.
  EXPECT_EQ(store_.evict_over_cap(500, 1000),
            std::vector<std::filesystem::path>{audio_dir_ / "middle.flac"});
  EXPECT_FALSE(store_.get(middle)->audio_path) << "held audio is evicted too";
  EXPECT_FALSE(std::filesystem::exists(audio_dir_ / "middle.flac"));
  EXPECT_TRUE(store_.get(newest)->audio_path && store_.get(oldest)->audio_path);
  // The evicted row no longer has a path, and the remaining 700 + 200 = 900 bytes fit, so a
  // repeated call has nothing to do.
  EXPECT_TRUE(store_.evict_over_cap(500, 1000).empty());

  // An unreadable size counts as 0 bytes and is kept.
  const auto ghost = add(S::INSERTED, 400, 400, audio_dir_ / "ghost.flac");
  // The two real files use up the budget of 900 exactly. Charging even one byte for the missing
  // file would push an older one out.
  EXPECT_TRUE(store_.evict_over_cap(500, 900).empty());
  EXPECT_TRUE(store_.get(ghost)->audio_path);
}

TEST_F(History, EvictionByRowsDropsTheOldestWhateverItsSize) {
  const auto oldest = add(S::INSERTED, 0, 0, audio_file("0.flac", 1));
  // These paths name files that do not exist, so they add no bytes. Of the 501 rows with audio
  // only the oldest loses its file, which fixes the default row cap at 500.
  for (int i = 1; i <= 500; ++i)
    add(S::INSERTED, i, i, audio_dir_ / (std::to_string(i) + ".flac"));
  EXPECT_EQ(store_.evict_over_cap(), std::vector<std::filesystem::path>{audio_dir_ / "0.flac"});
  EXPECT_FALSE(store_.get(oldest)->audio_path);
  EXPECT_FALSE(std::filesystem::exists(audio_dir_ / "0.flac"));
}

TEST_F(History, SweepRemovesOnlyUnreferencedFilesDirectlyInTheFolder) {
  const auto kept = audio_file("kept.flac");
  audio_file("orphan.flac");
  std::filesystem::create_directories(audio_dir_ / "sub");
  write_bytes(audio_dir_ / "sub" / "inner.flac", "x");
  // Referenced by a stored path that differs only in letter case and in how
  // it is spelled.
  const auto folder = audio_dir_.filename().string();
  // The stored path has an extra "." and upper-case names, so both sides must be brought to one
  // form before they are compared. A plain comparison would treat kept.flac as an orphan and
  // delete a file still in use.
  add(S::INSERTED, 1, 1, dir_ / "." / "AUDIO" / "KEPT.FLAC");
  add(S::PENDING_RETRY, 2, 0, audio_dir_ / "missing.flac");
  // The upper-case spelling above stands for the same folder only while that folder is named
  // "audio".
  ASSERT_EQ(folder, "audio");

  EXPECT_EQ(store_.sweep_orphan_audio(audio_dir_),
            std::vector<std::filesystem::path>{audio_dir_ / "orphan.flac"});
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_TRUE(std::filesystem::exists(audio_dir_ / "sub" / "inner.flac"));
  EXPECT_EQ(store_.count_waiting(), 1) << "a row whose file is missing is left alone";
  EXPECT_TRUE(store_.sweep_orphan_audio(dir_ / "absent").empty());
  EXPECT_TRUE(store_.sweep_orphan_audio(kept).empty()) << "a file is not a folder";
}

TEST_F(History, ClearDeletesEveryRowAndItsAudioAndLeavesNoTextInTheFiles) {
  const std::string marker = "zebraquokkamarker";
  for (int i = 0; i < 40; ++i) {
    const auto id = add(S::INSERTED, i, i, audio_file(std::to_string(i) + ".flac"));
    store_.record_transcription(id, {Transcript(marker + " raw " + std::to_string(i)),
                                     Transcript(marker + " final " + std::to_string(i))});
  }
  add(S::PENDING_RETRY, 100, 0, audio_dir_ / "absent.flac");  // already gone: counts as gone
  audio_file("orphan.flac");
  conn_.exec_script("INSERT INTO dictionary (type, pat, repl) VALUES ('replace', 'a', 'b')");

  const ClearResult result = store_.clear_all(audio_dir_);
  // The 41 rows are the forty with text and the pending one. The 42 files are those forty, the one
  // already absent and the orphan that no row names.
  EXPECT_EQ(result, (ClearResult{41, 42}));
  EXPECT_EQ(conn_.query_int("SELECT COUNT(*) FROM history"), 0);
  EXPECT_EQ(conn_.query_int("SELECT COUNT(*) FROM dictionary"), 1);
  EXPECT_TRUE(std::filesystem::is_empty(audio_dir_));
  EXPECT_TRUE(store_.search(marker).empty());
  // Deleted text can linger in free pages of the database file and in the write-ahead log, where
  // no query would show it, so the raw bytes of both are searched.
  for (const char* suffix : {"", "-wal"}) {
    const auto file = dir_ / ("history.db" + std::string(suffix));
    if (!std::filesystem::exists(file)) continue;
    EXPECT_EQ(test::read_bytes(file).find(marker), std::string::npos) << file;
  }
  EXPECT_EQ(store_.clear_all(), (ClearResult{0, 0}));
}

TEST_F(History, ClearGoesOnPastStubbornFilesAndAnOpenReader) {
  // A folder that is not empty cannot be removed as a file, even by root.
  const auto stubborn = audio_dir_ / "stubborn.flac";
  std::filesystem::create_directories(stubborn);
  write_bytes(stubborn / "x", "x");
  add(S::INSERTED, 1, 1, stubborn);
  add(S::INSERTED, 2, 2, audio_file("plain.flac"));

  db::Connection reader = db::connect_read_only(db_path_);
  // The statement is stepped once and not finished, so the reader keeps its snapshot open for as
  // long as the clear runs.
  db::Statement open_read = reader.prepare("SELECT id FROM history");
  ASSERT_TRUE(open_read.step());  // holds a read transaction

  log::configure_logging(dir_ / "logs");
  const ClearResult result = store_.clear_all(audio_dir_);
  log::shutdown_logging();
  // Both rows are deleted although one file could not be: two rows, one file.
  EXPECT_EQ(result, (ClearResult{2, 1}));
  EXPECT_TRUE(std::filesystem::exists(stubborn));
  EXPECT_EQ(conn_.query_int("SELECT COUNT(*) FROM history"), 0);

  const std::string log = test::read_bytes(dir_ / "logs" / "core.log");
  EXPECT_NE(log.find("WARNING"), std::string::npos);
  EXPECT_NE(log.find("clear: 1 audio files could not be removed"), std::string::npos) << log;
  // The reader keeps the log from being emptied; the clear goes on.
  EXPECT_NE(log.find("INFO sorrelvox.store PRAGMA wal_checkpoint(TRUNCATE) after clear skipped; "
                     "a reader holds the database"),
            std::string::npos)
      << log;
}

TEST_F(History, FailedWritesRollBackAndRaise) {
  const auto id = add(S::PENDING_TRANSCRIBE, 1);
  // A read-only connection refuses every write.
  db::Connection read_only = db::connect_read_only(db_path_);
  HistoryStore refused(read_only);
  EXPECT_THROW(refused.set_status(id, S::INSERTED, 5), db::SqliteError);
  EXPECT_THROW(refused.add({}), db::SqliteError);
  EXPECT_THROW(refused.clear_all(), db::SqliteError);
  EXPECT_EQ(store_.get(id)->delivery_status, S::PENDING_TRANSCRIBE);
  // Reading through the refused store still works after three failed writes, and the row that
  // clear_all tried to delete is still counted.
  EXPECT_EQ(refused.count_waiting(), 1);
}

TEST_F(History, FullDiskRollsBackAndRaises) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process file size limit to stand in for a full disk";
#else
  const auto id = add(S::PENDING_TRANSCRIBE, 1);
  // A full disk: the file size limit stops the log from growing.
  conn_.exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
  // Going past the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored the write itself fails, and SQLite can report that as an error.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit tight = previous;
  // Only the soft limit is lowered, so it can be raised again without special rights. The log was
  // just emptied and may now grow no larger than the database file, which is too little for a 256
  // KiB text stored twice.
  tight.rlim_cur = std::filesystem::file_size(db_path_);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const std::string big(256 * 1024, 'w');
  bool raised = false;
  // The error is only noted here and checked once the limit is back. Leaving the test in between
  // would keep the tight limit on every later test in this process.
  try {
    store_.record_transcription(id, {Transcript(big), Transcript(big)});
  } catch (const db::SqliteError&) {
    raised = true;
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_TRUE(raised);
  EXPECT_FALSE(conn_.in_transaction());
  EXPECT_FALSE(store_.get(id)->text_final);
  std::string check;
  {
    // The inner block destroys this statement before the write below.
    db::Statement integrity = conn_.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(integrity.step());
    check = integrity.get_text(0);
  }
  EXPECT_EQ(check, "ok");
  // The same row then takes a short text, so the failed write has not left the connection stuck.
  EXPECT_TRUE(store_.record_transcription(id, {Transcript("fits"), Transcript("fits")}));
#endif
}

}  // namespace
}  // namespace sorrelvox

namespace sorrelvox {
namespace {

// Rows written straight into the table: `created_at` need not follow the id
// order (a clock set back, rows taken up again after a restart).
class SearchOrder : public test::HistoryFixture {
 protected:
  // One transaction and one prepared statement serve all rows, which keeps thousands of inserts
  // quick. The reset matters because SQLite refuses to bind new values to a statement that has run
  // and not been reset.
  void insert_rows(const std::vector<std::pair<std::int64_t, std::string>>& rows) {
    db::with_transaction(conn_, [&](db::Connection& c) {
      db::Statement insert = c.prepare(
          "INSERT INTO history (seq, created_at, text_final, duration_ms, delivery_status) "
          "VALUES (0, ?, ?, 1, 'inserted')");
      for (const auto& [created_at, text] : rows) {
        insert.bind_all(created_at, text);
        insert.run();
        insert.reset();
      }
    });
  }

  // The page as a plain sort of every match gives it.
  std::vector<std::int64_t> reference(const std::string& query, std::int64_t limit,
                                      std::int64_t offset) {
    // The id settles the order of rows with equal press times. Without it several pages would be
    // equally right and an exact comparison would be impossible.
    db::Statement stmt = conn_.prepare(
        "SELECT id FROM history WHERE id IN (SELECT rowid FROM history_fts WHERE history_fts "
        "MATCH ?) ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
    stmt.bind_all(neutral_fts_query(query), limit, offset);
    std::vector<std::int64_t> ids;
    while (stmt.step())
      ids.push_back(stmt.get_int(0));
    return ids;
  }

  // Compares 5 queries, 3 limits and 4 offsets, 60 pages for each set of rows. The large offsets
  // reach deep into the results or past their end, where both sides must agree on a short or empty
  // page.
  void expect_pages_match_reference() {
    for (const std::string query : {"red", "blue", "green red", "gold", "red blue green"}) {
      for (const std::int64_t limit : {1, 7, 50}) {
        for (const std::int64_t offset : {0, 3, 49, 200}) {
          SCOPED_TRACE(query + " " + std::to_string(limit) + "/" + std::to_string(offset));
          std::vector<std::int64_t> ids;
          for (const auto& row : store_.search(query, limit, offset))
            ids.push_back(row.id);
          EXPECT_EQ(ids, reference(query, limit, offset));
        }
      }
    }
  }

  // The generator is seeded anew on each call and created_at does not draw from it, so equal
  // counts give equal texts. Scenarios then differ only in their press times.
  std::vector<std::pair<std::int64_t, std::string>> random_rows(
      int count, const std::function<std::int64_t(int)>& created_at) {
    static const std::vector<std::string> words = {"red", "blue", "green", "gold", "grey"};
    std::mt19937 random(11);
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (int i = 0; i < count; ++i) {
      std::string text;
      const int length = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < length; ++k)
        text += words[random() % words.size()] + " ";
      rows.emplace_back(created_at(i), text);
    }
    return rows;
  }
};

TEST_F(SearchOrder, PagesFollowPressTimeWhateverTheIdOrder) {
  struct Scenario {
    const char* name;
    std::function<std::int64_t(int)> created_at;
  };
  // The last scenario captures this generator by reference, so it must outlive the list and moves
  // on with each row.
  std::mt19937 jitter(5);
  // With i / 7, rows 0 to 6 share the time 1000 and rows 7 to 13 share 1010. When the clock is set
  // back, row 299 has 100299 and row 300 has 50300. After a restart, row 50 has 60 while row 49
  // before it has 100490.
  const std::vector<Scenario> scenarios = {
      {"in order", [](int i) { return 1000 + i * 10; }},
      {"equal times", [](int i) { return 1000 + (i / 7) * 10; }},
      {"clock set back half-way", [](int i) { return i < 300 ? 100000 + i : 50000 + i; }},
      {"rows taken up after a restart",
       [](int i) { return i % 50 == 0 ? 10 + i : 100000 + i * 10; }},
      {"random", [&](int) { return static_cast<std::int64_t>(jitter() % 5000); }},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    conn_.exec_script("DELETE FROM history");
    insert_rows(random_rows(600, scenario.created_at));
    expect_pages_match_reference();
  }
}

// Row 0 is pressed at 1,000,000 and row 2999 at 997,001, so a page read off by descending id would
// begin with the oldest press.
TEST_F(SearchOrder, ManyRowsAgainstTheIdOrderStillGiveTheExactPage) {
  // Every press time runs backwards: far more suspects than the fast path
  // looks at.
  insert_rows(random_rows(3000, [](int i) { return 1'000'000 - i; }));
  expect_pages_match_reference();
}

}  // namespace
}  // namespace sorrelvox
