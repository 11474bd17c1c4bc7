// A stand-in for the core on the real pipe, for the interface's desktop
// tests, screenshots and benchmarks: it serves the channel with the real
// server, answers the history verbs from rows it makes up, and reports every
// message it receives on stdout.
//
//   sv_ui_test_core <pipe> <rows> <language>
//
// stdout: "READY", "CONNECTED", "DISCONNECTED", and "GOT <message>" for every
// message from the interface. stdin: "PUSH <message>" sends a message to the
// interface; end of input stops the server.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "core/ipc/protocol.h"
#include "core/ipc/server.h"

namespace {

using sorrelvox::ipc::Message;

// Held for a whole line, so that output from the server's callbacks and from main() does not mix.
std::mutex output_lock;

// std::endl flushes each line; through a pipe, a waiting test would otherwise not see it until the
// buffer filled.
void say(const std::string& line) {
  std::lock_guard<std::mutex> hold(output_lock);
  std::cout << line << std::endl;
}

// The three lists are indexed by row id modulo their length, so the sizes 8, 4 and 6 used below
// must change along with them.
constexpr const char* STATUSES[] = {"inserted",          "left_on_clipboard", "pending_retry",
                                    "transcribe_failed", "verify_impossible", "focus_lost",
                                    "withheld",          "pending_transcribe"};
constexpr const char* APPS[] = {"firefox.exe", "code.exe", "telegram.exe", "notepad.exe"};
constexpr const char* TEXTS[] = {
    "Встреча перенесена на четверг, в три часа дня.",
    "Please send the quarterly report to the whole team before Friday.",
    "Купить молоко, хлеб и яблоки по дороге домой.",
    "The build is green again after the fix in the parser.",
    "Напомни мне позвонить врачу завтра утром.\nИ записать результаты анализов.",
    "Let us move the review to next week, the draft is not ready yet.",
};

struct Row {
  std::int64_t id;
  std::int64_t created_at;
  std::string text;
  std::string status;
};

// Rows come newest first, with ids falling from count to 1 and times 1800000 apart. For count 3,
// row 3 has the newest time and row 1 lies 2 * 1800000 = 3600000 before it. A count of zero or
// less gives no rows.
std::vector<Row> make_rows(int count) {
  std::vector<Row> rows;
  const std::int64_t newest = 1797588330000;  // a fixed time: the pictures do not move
  for (int i = count; i >= 1; --i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // Row 9 gets TEXTS[3] and STATUSES[1], "left_on_clipboard". The pairing of text and status
    // repeats every 24 rows.
    rows.push_back(Row{i, newest - (count - i) * 1800000LL, TEXTS[k % 6], STATUSES[k % 8]});
  }
  return rows;
}

Message view_of(const Row& row) {
  Message view = Message::object();
  view["id"] = row.id;
  view["created_at"] = row.created_at;
  view["text"] = row.text;
  view["status"] = row.status;
  // The key is present in every row and null unless the status is "transcribe_failed", which falls
  // on ids 3, 11, 19 and so on.
  view["error_code"] =
      row.status == "transcribe_failed" ? Message("network_down") : Message(nullptr);
  view["target_app"] = APPS[static_cast<std::size_t>(row.id) % 4];
  view["duration_ms"] = 2400;
  view["retry_count"] = 0;
  return view;
}

class TestCore {
 public:
  TestCore(int rows, std::string language)
      : rows_(make_rows(rows)), language_(std::move(language)) {}

  // Reports the message before looking at it, so tests also see those that get no answer. A
  // message without a request id is only reported; a request of an unknown type is answered with
  // the error "unimplemented".
  std::optional<Message> handle(const Message& message) {
    say("GOT " + message.dump());
    const auto id = sorrelvox::ipc::request_id(message);
    const std::string_view type = sorrelvox::ipc::message_type(message);
    if (!id) return std::nullopt;
    if (type == "history_search") return search(*id, message);
    if (type == "history_insert") return insert(*id, message);
    if (type == "history_export") return export_rows(*id, message);
    if (type == "get_config") {
      Message config = {{"ui_language_effective", language_}, {"wizard_done", true}};
      return sorrelvox::ipc::reply(*id, Message{{"config", config}});
    }
    return sorrelvox::ipc::reply(*id, std::nullopt, "unimplemented");
  }

 private:
  Message search(std::int64_t id, const Message& request) {
    const std::string query = request.value("query", "");
    const std::size_t limit = request.value("limit", 100);
    Message rows = Message::array();
    for (const Row& row : rows_) {
      // Checked before a row is added, so a limit of 0 returns none.
      if (rows.size() >= limit) break;
      // A plain byte search: it finds Cyrillic text as UTF-8, but upper and lower case count as
      // different.
      if (!query.empty() && row.text.find(query) == std::string::npos) continue;
      rows.push_back(view_of(row));
    }
    Message result = {{"rows", rows}};
    // The loop stops at the limit, so the number of matches is not known for a query and total is
    // null. Without a query it is the full row count, even when fewer rows are returned.
    result["total"] = query.empty() ? Message(rows_.size()) : Message(nullptr);
    return sorrelvox::ipc::reply(id, result);
  }

  Message insert(std::int64_t id, const Message& request) {
    // A missing row_id becomes null, which equals no row's id, so the request ends in "not_found".
    const Message row_id = request.value("row_id", Message());
    for (const Row& row : rows_) {
      if (row_id == row.id) return sorrelvox::ipc::reply(id, Message{{"status", "inserted"}});
    }
    return sorrelvox::ipc::reply(id, std::nullopt, "not_found");
  }

  Message export_rows(std::int64_t id, const Message& request) {
    const std::string path = request.value("path", "");
    // Only absolute paths are accepted; a relative one would depend on the directory this program
    // was started in.
    if (path.empty() || path.front() != '/')
      return sorrelvox::ipc::reply(id, std::nullopt, "bad_path");
    std::ofstream out(path, std::ios::binary);
    for (const Row& row : rows_)
      out << row.id << "\t" << row.text << "\n";
    // Also catches a file that could not be opened, because the stream has been in a failed state
    // since then.
    if (!out) return sorrelvox::ipc::reply(id, std::nullopt, "export_failed");
    return sorrelvox::ipc::reply(id, Message{{"rows", rows_.size()}});
  }

  std::vector<Row> rows_;
  std::string language_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sv_ui_test_core <pipe> <rows> <language>\n");
    return 2;
  }
  // Declared before the server, whose handler holds a reference to it, so it is destroyed after
  // the server.
  TestCore core(std::stoi(argv[2]), argv[3]);
  sorrelvox::ipc::IpcServer::Options options;
  options.name = argv[1];
  options.handler = [&core](const Message& message) { return core.handle(message); };
  options.on_connect = [] { say("CONNECTED"); };
  options.on_disconnect = [] { say("DISCONNECTED"); };
  sorrelvox::ipc::IpcServer server(std::move(options));
  server.start();
  // Printed only after start() has returned, so a test can wait for this line before it connects.
  say("READY");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("PUSH ", 0) == 0) {
      // Each PUSH line is followed by "SENT" or "NOT SENT" on stdout, which tells the test whether
      // the server took the message. Lines without the prefix are ignored.
      const bool sent = server.send(Message::parse(line.substr(5)));
      say(sent ? "SENT" : "NOT SENT");
    }
  }
  server.stop();
  return 0;
}
