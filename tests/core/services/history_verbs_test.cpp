/*
 * Drives the history search, export, insert and clear messages through UiServices and checks the
 * exact JSON replies together with the effects on the store, clipboard, cues, logs and disk. The
 * fixture seeds three rows. A test then sends a message either with ask, which handles it, drains
 * the queued jobs and returns the single reply, or with now followed by run_jobs when it matters
 * that nothing is answered inline. Messages pile up in the rig's sent list, so tests that index it
 * from zero rely on the fresh fixture gtest builds for each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/services/dictation_in_flight.h"
#include "services_rig.h"

namespace sorrelvox::services::test_rig {
namespace {

namespace fs = std::filesystem;

// Milliseconds since the Unix epoch. The seeded rows sit one second apart from here, which lets
// the export test spell out their timestamps.
constexpr std::int64_t NOON = 1714564800000;  // 2024-05-01T12:00:00Z

// The text is parsed and dumped again so that its spacing comes from the same serializer as the
// reply it is compared with. The comparison is on text, so the key order type, id, error matters
// too.
std::string err(int id, const char* code) {
  return Json::parse("{\"type\":\"reply\",\"id\":" + std::to_string(id) + ",\"error\":\"" + code +
                     "\"}")
      .dump();
}

// Keeps the order of the reply, so comparing with a list checks the sorting as well as which rows
// matched.
std::vector<std::int64_t> ids_of(const Json& reply) {
  std::vector<std::int64_t> ids;
  for (const auto& row : reply["result"]["rows"])
    ids.push_back(row["id"]);
  return ids;
}

class HistoryVerbs : public ServicesRig {
 protected:
  // Rows go in oldest first, so an answer of {c, b, a} proves newest-first sorting. The text of b
  // holds a comma, which CSV must quote, and Cyrillic letters, which the upper-case query has to
  // match.
  void SetUp() override {
    a = add_text("hello world", NOON, DeliveryStatus::INSERTED, "winword.exe");
    b = add_text("привет, мир", NOON + 1000, DeliveryStatus::LEFT_ON_CLIPBOARD);
    c = add_text("hello again", NOON + 2000);
  }
  std::int64_t a = 0, b = 0, c = 0;
};

TEST_F(HistoryVerbs, SearchPagesAndQueries) {
  // total is a Json so that a case can expect a number or null: 3 when no usable query is given,
  // null as soon as one filters the rows, whatever the number of hits.
  struct Case {
    const char* message;
    std::vector<std::int64_t> ids;
    Json total;
  };
  // A limit of 0 is raised to 1, hence only c, while a limit of the wrong type falls back to the
  // default. Query syntax is not obeyed: if OR worked as an operator, "hello OR x" would find a
  // and c, but it must find nothing. A blank or non-string query counts as no query, so the total
  // returns.
  const Case cases[] = {
      {R"({"id":1})", {c, b, a}, 3},
      {R"({"id":1,"limit":2})", {c, b}, 3},
      {R"({"id":1,"limit":2,"offset":2})", {a}, 3},
      {R"({"id":1,"limit":0})", {c}, 3},
      {R"({"id":1,"limit":"2"})", {c, b, a}, 3},
      {R"({"id":1,"offset":-5})", {c, b, a}, 3},
      {R"({"id":1,"offset":99999999999})", {}, 3},
      {R"({"id":1,"query":"  hello "})", {c, a}, nullptr},
      {R"({"id":1,"query":"hello world"})", {a}, nullptr},
      {R"({"id":1,"query":"МИР"})", {b}, nullptr},
      {R"({"id":1,"query":"\"hello"})", {c, a}, nullptr},
      {R"({"id":1,"query":"hello OR x"})", {}, nullptr},
      {R"({"id":1,"query":"NEAR(hello"})", {}, nullptr},
      {R"({"id":1,"query":7})", {c, b, a}, 3},
      {R"({"id":1,"query":"   "})", {c, b, a}, 3},
  };
  for (const auto& k : cases) {
    const Json reply = ask("history_search", k.message);
    EXPECT_EQ(ids_of(reply), k.ids) << k.message;
    EXPECT_EQ(reply["result"]["total"], k.total) << k.message;
  }
}

TEST_F(HistoryVerbs, SearchRowViewNeverCarriesAudioOrSeq) {
  // With newest first, offset 2 skips c and b and lands on a. The whole dump is compared, so an
  // additional key in the row view fails the test, not just a wrong value.
  const Json reply = ask("history_search", R"({"id":4,"limit":1,"offset":2})");
  EXPECT_EQ(reply.dump(),
            R"({"type":"reply","id":4,"result":{"rows":[{"id":)" + std::to_string(a) +
                R"(,"created_at":1714564800000,"text":"hello world","status":"inserted",)"
                R"("error_code":null,"target_app":"winword.exe","duration_ms":1500,)"
                R"("retry_count":0}],"total":3}})");
}

TEST_F(HistoryVerbs, SearchWithoutAnIdDoesNothing) {
  // A search has no product but its reply, so without an integer id it must be dropped before a
  // job is even queued. A string id counts as absent.
  EXPECT_FALSE(now("history_search", R"({"query":"hello"})"));
  EXPECT_FALSE(now("history_search", R"({"id":"1"})"));
  EXPECT_EQ(run_jobs(), 0u);
  EXPECT_TRUE(sent.empty());
}

TEST_F(HistoryVerbs, SearchLogsNothingOfTheWords) {
  ask("history_search", R"({"id":1,"query":"\"secretword"})");
  // Looks for the word anywhere inside a message, so an echo of the query within a longer log line
  // fails as well.
  for (const auto& line : logs.messages())
    EXPECT_EQ(line.find("secretword"), std::string::npos);
}

TEST_F(HistoryVerbs, ExportWritesEachFormatOldestFirst) {
  // The extension check ignores case, since out.CSV is accepted for csv. The format name does not:
  // "CSV" is among the refused cases in the next test.
  const auto path = dir / "out.CSV";
  const Json reply =
      ask("history_export", R"({"id":2,"format":"csv","path":)" + Json(path.string()).dump() + "}");
  EXPECT_EQ(reply.dump(), R"({"type":"reply","id":2,"result":{"rows":3}})");
  // Export order is the reverse of search order. Lines end in CRLF, a row without a target app
  // leaves that field empty, and only the field containing a comma is quoted.
  EXPECT_EQ(test::read_text(path),
            "created_at,status,target_app,text\r\n"
            "2024-05-01T12:00:00+00:00,inserted,winword.exe,hello world\r\n"
            "2024-05-01T12:00:01+00:00,left_on_clipboard,,\"привет, мир\"\r\n"
            "2024-05-01T12:00:02+00:00,inserted,,hello again\r\n");

  const auto json_path = dir / "out.json";
  ask("history_export",
      R"({"id":2,"format":"json","path":)" + Json(json_path.string()).dump() + "}");
  const Json exported = Json::parse(test::read_text(json_path));
  ASSERT_EQ(exported.size(), 3u);
  EXPECT_EQ(exported[1]["text"], "привет, мир");
  EXPECT_EQ(exported[1]["target_app"], "");

  const auto txt_path = dir / "out.txt";
  ask("history_export", R"({"id":2,"format":"txt","path":)" + Json(txt_path.string()).dump() + "}");
  // The heading is 51 bytes: 27 for the bracketed time, 11 for the app, 10 for the status in
  // parentheses, two spaces and the newline. The text below it is not compared.
  EXPECT_EQ(test::read_text(txt_path).substr(0, 51),
            "[2024-05-01T12:00:00+00:00] winword.exe (inserted)\n");

  // Replacing an export that exists is the save dialog's ordinary case.
  const Json again =
      ask("history_export", R"({"id":3,"format":"csv","path":)" + Json(path.string()).dump() + "}");
  EXPECT_EQ(again["result"]["rows"], 3);
  // An export is staged beside its target under a name containing .tmp-, so none of the four
  // exports above may leave such a file behind.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST_F(HistoryVerbs, ExportRefusesEveryPathOutsideTheUsersChoice) {
  // folder.csv has an accepted extension but is a directory. planted.csv is a link to
  // precious.txt, so writing through it would replace that file's content.
  fs::create_directory(dir / "folder.csv");
  { std::ofstream(dir / "precious.txt") << "precious"; }
  fs::create_symlink(dir / "precious.txt", dir / "planted.csv");
  const std::string d = dir.path().string();
  const std::string cases[] = {
      R"({"id":5,"format":"xml","path":")" + d + R"(/x.xml"})",
      R"({"id":5,"path":")" + d + R"(/x.csv"})",
      R"({"id":5,"format":"CSV","path":")" + d + R"(/x.csv"})",
      R"({"id":5,"format":"csv"})",
      R"({"id":5,"format":"csv","path":5})",
      R"({"id":5,"format":"csv","path":""})",
      R"({"id":5,"format":"csv","path":"x.csv"})",
      R"({"id":5,"format":"csv","path":"//server/share/x.csv"})",
      R"({"id":5,"format":"json","path":")" + d + R"(/x.csv"})",
      R"({"id":5,"format":"csv","path":")" + d + R"(/missing/x.csv"})",
      R"({"id":5,"format":"csv","path":")" + d + R"(/folder.csv"})",
      R"({"id":5,"format":"csv","path":")" + d + R"(/planted.csv"})",
      R"({"id":5,"format":"csv","path":")" + d + R"(/folder.csv/../../x.csv"})",
      R"({"id":5,"format":"csv","path":")" + d + R"(/x.csv\u0000.txt"})",
  };
  // Taken after the setup above and holding names and contents, so equality afterwards shows that
  // the refusals created, changed and staged nothing.
  const auto before = files();
  for (const auto& message : cases) {
    EXPECT_EQ(ask("history_export", message).dump(), err(5, "bad_path")) << message;
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(test::read_text(dir / "precious.txt"), "precious");
  for (const auto& line : logs.messages())
    EXPECT_EQ(line.find(d), std::string::npos) << line;
}

TEST_F(HistoryVerbs, AFailedExportLeavesNoFileBehind) {
  // The staging name is taken by a folder, so the write itself fails.
  const fs::path target = dir / "out.csv";
  // This name must match the one the export builds: target, .tmp- and the process id. The inner x
  // keeps the folder non-empty, so a plain remove cannot clear the way either.
  fs::create_directories(fs::path(target.string() + ".tmp-" + std::to_string(::getpid())) / "x");
  EXPECT_EQ(ask("history_export",
                R"({"id":6,"format":"csv","path":)" + Json(target.string()).dump() + "}")
                .dump(),
            err(6, "export_failed"));
  EXPECT_FALSE(fs::exists(target));
  // A folder nobody may write into, whoever runs the test.
  EXPECT_EQ(ask("history_export", R"({"id":6,"format":"csv","path":"/proc/out.csv"})").dump(),
            err(6, "export_failed"));
  EXPECT_FALSE(fs::exists("/proc/out.csv"));
}

TEST_F(HistoryVerbs, InsertGoesThroughTheLadderToTheLastTarget) {
  last_target = Target{77, std::nullopt, 9, "winword.exe", "OpusApp", std::nullopt, false, false};
  const std::string message = R"({"id":8,"row_id":)" + std::to_string(a) + "}";
  // Delivery has to wait in a queue: now returns nothing, and run_jobs must then find exactly one
  // job.
  EXPECT_FALSE(now("history_insert", message)) << "answered from the driver thread";
  ASSERT_EQ(run_jobs(), 1u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dump(), R"({"type":"reply","id":8,"result":{"status":"inserted"}})");
  // The clipboard and the inserter must receive the same text, suffix included, so a manual paste
  // gives what the insert would have given.
  EXPECT_EQ(clipboard, std::vector<std::string>{"hello world|ruled"});
  EXPECT_EQ(inserter->inserted, std::vector<std::string>{"hello world|ruled"});
  EXPECT_EQ(inserter->prepared_for, last_target);
  EXPECT_TRUE(cues.empty());
  EXPECT_EQ(store.get(a)->delivery_status, DeliveryStatus::INSERTED);  // the row is not changed
}

TEST_F(HistoryVerbs, InsertAnswersEachOutcome) {
  // Stored without a transcription, which is how a row reaches the no_text answer.
  const std::int64_t empty = add_empty(NOON + 5000);
  const std::string row_a = std::to_string(a);
  const Target target{77, std::nullopt, 9, "xterm", "XTerm", std::nullopt, false, false};
  struct Case {
    std::string message;
    std::optional<Target> target;
    std::function<void()> arrange;
    std::string reply;
    std::vector<Cue> cues;
  };
  const DeliveryFailure focus{ErrorCode::FOCUS_LOST, DeliveryStatus::FOCUS_LOST, "moved"};
  // Non-integers are bad_row, but 18446744073709551615 is an integer too large for a signed 64-bit
  // id and must come out as not_found. The clipboard cue is expected for a missing target, lost
  // focus, a throwing inserter and a busy clipboard, but not for messages refused before delivery
  // or for verify_impossible.
  const Case cases[] = {
      {R"({"id":9,"row_id":"1"})", target, nullptr, err(9, "bad_row"), {}},
      {R"({"id":9,"row_id":true})", target, nullptr, err(9, "bad_row"), {}},
      {R"({"id":9,"row_id":1.5})", target, nullptr, err(9, "bad_row"), {}},
      {R"({"id":9})", target, nullptr, err(9, "bad_row"), {}},
      {R"({"id":9,"row_id":987654})", target, nullptr, err(9, "not_found"), {}},
      {R"({"id":9,"row_id":18446744073709551615})", target, nullptr, err(9, "not_found"), {}},
      {R"({"id":9,"row_id":)" + std::to_string(empty) + "}",
       target,
       nullptr,
       err(9, "no_text"),
       {}},
      {R"({"id":9,"row_id":)" + row_a + "}",
       std::nullopt,
       nullptr,
       R"({"type":"reply","id":9,"result":{"status":"left_on_clipboard"}})",
       {Cue::CLIPBOARD}},
      {R"({"id":9,"row_id":)" + row_a + "}",
       target,
       [&] {
         // The report itself says INSERTED while the attached failure says FOCUS_LOST. The reply
         // must take the failure's status.
         inserter->report = {false, DeliveryStatus::INSERTED, focus};
       },
       R"({"type":"reply","id":9,"result":{"status":"focus_lost"}})",
       {Cue::CLIPBOARD}},
      {R"({"id":9,"row_id":)" + row_a + "}",
       target,
       [&] {
         inserter->report = {true, DeliveryStatus::VERIFY_IMPOSSIBLE, std::nullopt};
       },
       R"({"type":"reply","id":9,"result":{"status":"verify_impossible"}})",
       {}},
      {R"({"id":9,"row_id":)" + row_a + "}",
       target,
       [&] { inserter->throws = true; },
       err(9, "insert_failed"),
       {Cue::CLIPBOARD}},
      {R"({"id":9,"row_id":)" + row_a + "}",
       target,
       [&] { clipboard_busy = true; },
       err(9, "insert_failed"),
       {Cue::CLIPBOARD}},
  };
  for (const auto& k : cases) {
    // The cases share one fixture, so everything is put back to a successful insert before arrange
    // runs. Otherwise a throwing inserter or busy clipboard would leak into the next case.
    last_target = k.target;
    cues.clear();
    inserter->report = {true, DeliveryStatus::INSERTED, std::nullopt};
    inserter->throws = false;
    clipboard_busy = false;
    if (k.arrange) k.arrange();
    EXPECT_EQ(ask("history_insert", k.message).dump(), k.reply) << k.message;
    EXPECT_EQ(cues, k.cues) << k.message;
  }
}

TEST_F(HistoryVerbs, InsertWithoutAnIdIsStillCarriedOut) {
  // Unlike a search, an insert has an effect of its own, so a missing id drops only the reply.
  EXPECT_FALSE(now("history_insert", R"({"row_id":)" + std::to_string(b) + "}"));
  run_jobs();
  EXPECT_EQ(clipboard, std::vector<std::string>{"привет, мир"});
  EXPECT_TRUE(sent.empty());
}

TEST_F(HistoryVerbs, ClearRefusedWhileADictationIsInFlightDeletesNothing) {
  // Reassigning the member after construction works because the rig's dependency calls through it
  // on each use.
  clear_history = []() -> ClearResult { throw DictationInFlight(); };
  const auto before = files();
  EXPECT_FALSE(now("history_clear", R"({"id":10})"));
  run_jobs();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dump(), err(10, "busy"));
  // The snapshot covers the database file as well, so a refused clear may not even rewrite it.
  EXPECT_EQ(files(), before);
  EXPECT_EQ(store.recent().size(), 3u);
  const auto messages = logs.messages();
  // Matched as a whole message, so rewording the log line breaks this test.
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "history clear refused: a dictation is in flight"),
            messages.end());
}

TEST_F(HistoryVerbs, ClearEmptiesTheHistoryAndTellsTheInterface) {
  EXPECT_FALSE(now("history_clear", R"({"id":11})"));
  run_jobs();
  // Uses now and run_jobs because ask returns only the reply and would hide the event. The event
  // must be sent before the reply.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dump(), R"({"type":"history_cleared"})");
  EXPECT_EQ(sent[1].dump(), R"({"type":"reply","id":11,"result":{"rows":3,"files":0}})");
  EXPECT_TRUE(store.recent().empty());
}

TEST_F(HistoryVerbs, ClearFailuresAndAMissingClearAction) {
  clear_history = []() -> ClearResult { throw std::runtime_error("disk"); };
  EXPECT_EQ(ask("history_clear", R"({"id":12})").dump(), err(12, "clear_failed"));
  // The dependency itself has to be null. Emptying the rig's member would not do, since the
  // dependency would still be a non-null wrapper around it.
  rebuild([](UiServices::Deps& d) { d.clear_history = nullptr; });
  EXPECT_EQ(ask("history_clear", R"({"id":12})").dump(), err(12, "unavailable"));
  EXPECT_EQ(store.recent().size(), 3u);
}

}  // namespace
}  // namespace sorrelvox::services::test_rig
