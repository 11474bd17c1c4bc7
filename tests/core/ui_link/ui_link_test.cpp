// The services through the real channel: a client speaks the protocol over
// the pipe to a core assembled from the real store, config.json, dictionary,
// driver, transcription pool and secret store (gnome-keyring on a private
// D-Bus), with the Groq provider against the local HTTPS stand-in. Only the
// desktop (clipboard, insert ladder), the microphone probe and the autostart
// switch are fakes.

#include "core/ui_link/ui_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/ipc/raw_peer.h"
#include "core/store/dictionary_store.h"
#include "core/store/secrets.h"
#include "secrets/secret_service.h"
#include "support/audio/virtual_audio.h"
#include "support/common/child_process.h"
#include "support/common/temp_dir.h"
#include "support/log/capture.h"
#include "support/stt/https_stand_in.h"

namespace sorrelvox {
namespace {

namespace fs = std::filesystem;
using ipc::Message;
using ipc::test::RawPeer;

// GoogleTest owns the environment and sets it up before the first test. The pointer is kept for
// the check in TearDown and must not be deleted here.
const auto* const secret_service =
    ::testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment);

constexpr std::int64_t NOON = 1714564800000;  // 2024-05-01T12:00:00Z
// Replies and log messages are searched for this exact text, so it has to stay distinctive enough
// not to turn up there by chance.
constexpr const char* KEY = "gsk_channel_test_5a7c9e1b3d";

struct Token final : ClipboardToken {};

// The desktop, recorded.
struct FakeDesktop {
  struct Clipboard final : ClipboardPort {
    // Keeps a reference to the fixture's desktop, which therefore has to outlive the driver that
    // holds this port.
    explicit Clipboard(FakeDesktop& d) : desktop(d) {}
    std::shared_ptr<const ClipboardToken> write(const Transcript& text) override {
      const std::lock_guard guard(desktop.mutex);
      desktop.clipboard.push_back(text.value());
      return std::make_shared<Token>();
    }
    RestoreOutcome restore(const ClipboardToken&) override { return RestoreOutcome::DONE; }
    FakeDesktop& desktop;
  };
  struct Inserter final : InserterPort {
    Transcript prepare_text(const std::optional<Target>&, const Transcript& t) const override {
      return t;
    }
    bool verifiable(const std::optional<Target>&) const override { return true; }
    // Reports success whatever it is given, so a `left_on_clipboard` status seen by a test cannot
    // have come from this port.
    DeliveryReport insert(const Target&, const ClipboardToken&, const Transcript&) override {
      return {true, DeliveryStatus::INSERTED, std::nullopt};
    }
  };
  // Guards `clipboard`: the port appends to it on the core's side while the test reads it from its
  // own thread.
  std::mutex mutex;
  std::vector<std::string> clipboard;
};

struct FakeSwitch final : AutostartSwitch {
  AutostartState state() override { return current; }
  AutostartState set_enabled(bool enabled) override {
    current.registered = enabled;
    return current;
  }
  // Positional values, so their order has to follow the fields of AutostartState. `set_enabled`
  // changes `registered` alone and leaves the others as they are here.
  AutostartState current{true, false, false, true, false, false};
};

class UiLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SORRELVOX_REQUIRE_SECRET_SERVICE();
    // The key store is not part of the temporary folder, so a key left by an earlier test would
    // survive into this one and break the `no_key` expectation.
    delete_secret(platform::system_secret_store(), TARGET_GROQ);
    // PortAudio sees a private ALSA setup only: one silent virtual
    // microphone, no device of this machine.
    const std::vector<std::int16_t> silence(16000, 0);
    audio.add_microphone({"virtual_mic", audio.write_raw("mic.raw", silence)});
    audio.set_default("virtual_mic", std::nullopt);
    audio.install();
    CoreOptions options;
    // `durable()` looks for history.db in the first of these folders and for config.json in the
    // second.
    options.folders = platform::UserFolders{dir / "local", dir / "roaming"};
    options.start_logging = false;
    options.endpoint = service.endpoint();
    options.desktop = false;
    options.customize = [this](DriverDeps& d) {
      d.clipboard = std::make_shared<FakeDesktop::Clipboard>(desktop);
      d.inserter = std::make_shared<FakeDesktop::Inserter>();
    };
    core = std::make_unique<Core>(std::move(options));
    // Needs the core's store, and runs before the loop thread and the link are started, so the
    // rows are complete before a request can ask for them.
    seed();

    UiLinkOptions link_options;
    link_options.pipe_name = (dir / "core.sock").string();
    // A program that ends at once takes the place of the interface, because the tests play that
    // part themselves through `peer`.
    link_options.ui_argv = std::vector<std::string>{"/bin/true"};
    link_options.autostart = &autostart;
    link_options.list_input_devices = [] { return std::vector<std::string>{"Virtual microphone"}; };
    link_options.probe_microphone = [] {
      return Message{{"ok", true},
                     {"code", "ok"},
                     {"device", "Virtual microphone"},
                     {"inputs", {"Virtual microphone"}},
                     {"level", 50}};
    };
    // Fixes what "auto" resolves to, so the `ui_language_effective` expected by SetConfigTable
    // does not depend on the locale of the machine.
    link_options.resolve_ui_language = [](std::string_view s) {
      return std::string(s == "auto" ? "en" : s);
    };
    link = std::make_unique<UiLink>(*core, std::move(link_options));
    link->start();
    // The driver's work is done on this thread from here on; `run()` returns after TearDown posts
    // `ev::Exit`.
    loop = std::thread([this] { core->run(); });
    peer = std::make_unique<RawPeer>(link->server().name());
    peer->handshake();
    // Taken off the pipe here, otherwise the first `exchange` would put the greeting into
    // `events`, which some tests expect to be empty or to hold a single message.
    greeting = *peer->next();
  }

  // Also runs when SetUp stopped early, hence the null and joinable checks. The order matters: the
  // peer hangs up, the link stops while the driver loop still runs, the loop is ended and joined,
  // and only then are the link and the core it refers to destroyed. A thread still joinable at its
  // destruction would end the whole test program.
  void TearDown() override {
    peer.reset();
    if (link) link->stop();
    if (loop.joinable()) {
      core->driver().post(ev::Exit{});
      loop.join();
    }
    link.reset();
    core.reset();
    if (secret_service != nullptr) {
      // Cleaning up the key is best effort: an exception here would be reported as a failure of a
      // test that may have passed.
      try {
        delete_secret(platform::system_secret_store(), TARGET_GROQ);
      } catch (...) {
      }
    }
  }

  // Adds three rows one second apart, so newest first means ids[2], ids[1], ids[0]. Their texts
  // are "text number 0", "второй, текст" and "text number 2": the middle one brings Cyrillic
  // letters for the search test and a comma for the CSV quoting.
  void seed() {
    HistoryStore& store = core->store();
    for (int i = 0; i < 3; ++i) {
      NewHistoryRow row;
      row.seq = i + 1;
      row.created_at = NOON + i * 1000;
      row.now = row.created_at;
      row.duration_ms = 1000;
      row.status = DeliveryStatus::INSERTED;
      row.target_app = "kate";
      ids.push_back(store.add(row));
      const std::string text = i == 1 ? "второй, текст" : "text number " + std::to_string(i);
      store.record_transcription(ids.back(),
                                 {Transcript(text), Transcript(text), "ru", "groq", 1.0, 5});
    }
  }

  // One request over the pipe and its reply; events sent meanwhile are kept.
  Message exchange(Message request) {
    // Matches replies by id. Whatever else arrives first, including a reply with another id, goes
    // to `events` in order of arrival, which lets tests check what was pushed before an answer.
    const auto id = request.at("id");
    peer->send(request);
    for (;;) {
      std::optional<Message> next = peer->next();
      // Without this the loop would go on asking a closed connection and never end.
      if (!next) throw std::runtime_error("the core hung up");
      if (ipc::message_type(*next) == "reply" && next->at("id") == id) return *next;
      events.push_back(*next);
    }
  }
  Message ask(const std::string& type, Message fields = Message::object()) {
    Message request{{"type", type}, {"id", ++last_id}};
    // The caller's fields are copied last, so a field called `type` or `id` would replace the one
    // set above.
    for (auto& [k, v] : fields.items())
      request[k] = v;
    return exchange(request);
  }
  Message result(const std::string& type, Message fields = Message::object()) {
    Message reply = ask(type, std::move(fields));
    // A non-fatal check, as a function that returns a value cannot use ASSERT. On an error reply
    // the caller goes on with an empty object.
    EXPECT_TRUE(reply.contains("result")) << reply.dump();
    return reply.value("result", Message::object());
  }
  std::string error(const std::string& type, Message fields = Message::object()) {
    Message reply = ask(type, std::move(fields));
    EXPECT_TRUE(reply.contains("error")) << reply.dump();
    return reply.value("error", "");
  }

  // What a refused request must leave exactly as it was: config.json, the
  // database (through a fresh read) and the key store.
  struct Durable {
    std::string config;
    std::string history;
    std::string dictionary;
    std::optional<std::string> key;
    // Compares the four members, so one comparison in a test covers config, history, dictionary
    // and key together.
    bool operator==(const Durable&) const = default;
  };
  Durable durable() {
    Durable d;
    d.config = test::read_text(dir / "roaming" / "config.json");
    // A separate read-only connection sees what was committed to the file, not what the core
    // merely holds in memory.
    db::Connection ro = db::connect_read_only(dir / "local" / "history.db");
    // The limit is far above the three seeded rows, so a row added by mistake would show up as
    // well.
    for (const HistoryRow& row : HistoryStore(ro).recent(1000)) {
      d.history += std::to_string(row.id) + to_string(row.delivery_status).data() +
                   (row.text_final ? row.text_final->value() : "") + "\n";
    }
    const Dictionary dictionary = load_dictionary(ro);
    for (const Rule& rule : dictionary.rules())
      d.dictionary += rule.pat + rule.repl;
    d.key = read_secret(platform::system_secret_store(), TARGET_GROQ);
    return d;
  }

  test::TempDir dir;
  test_audio::VirtualAudio audio;
  test::HttpsStandIn service;
  FakeDesktop desktop;
  FakeSwitch autostart;
  // Declared after the folder, the service and the fakes: members are destroyed in reverse order,
  // so those outlive the core and the link that use them.
  std::unique_ptr<Core> core;
  std::unique_ptr<UiLink> link;
  std::thread loop;
  std::unique_ptr<RawPeer> peer;
  Message greeting;
  std::vector<Message> events;
  std::vector<std::int64_t> ids;
  int last_id = 0;
};

TEST_F(UiLinkTest, ConnectingInterfaceIsGreetedWithTheCurrentState) {
  EXPECT_EQ(greeting.dump(), R"({"type":"state_changed","state":"idle","queue_len":0})");
  // If this were answered, the reply would carry id 99, fail to match the `get_config` request
  // that follows and so end up in `events`.
  peer->send(Message{{"type", "toggle_dictation"}, {"enabled", false}, {"id", 99}});
  result("get_config");
  EXPECT_TRUE(events.empty()) << "toggle_dictation is never answered";
  // The switch went off on the driver thread; the next interface is told.
  peer->hang_up();
  // The change is made on another thread, so it is polled for up to 500 times 10 ms, about five
  // seconds, before the test gives up.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 500; ++i) {
      if (!core->driver().state()->enabled) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }());
  peer = std::make_unique<RawPeer>(link->server().name());
  peer->handshake();
  EXPECT_EQ(peer->next()->dump(), R"({"type":"state_changed","state":"stopped","queue_len":0})");
}

TEST_F(UiLinkTest, HistorySearchTable) {
  struct Case {
    Message fields;
    std::vector<std::int64_t> rows;
    Message total;
  };
  // Values of the wrong type ("2", true, a list as query) count as not given. A limit of 0 still
  // yields one row, and an offset past the end yields none while the total stays 3. With a text
  // query the total is null. Quotes and asterisks in a query are not treated as search syntax:
  // `"number` and `number*` find the same rows as `number`.
  const std::vector<Case> cases = {
      {Message::object(), {ids[2], ids[1], ids[0]}, 3},
      {{{"limit", 1}}, {ids[2]}, 3},
      {{{"limit", 0}, {"offset", 1}}, {ids[1]}, 3},
      {{{"limit", "2"}, {"offset", "x"}}, {ids[2], ids[1], ids[0]}, 3},
      {{{"limit", true}}, {ids[2], ids[1], ids[0]}, 3},
      {{{"offset", 1000000000000}}, {}, 3},
      {{{"query", "ТЕКСТ"}}, {ids[1]}, nullptr},
      {{{"query", "number"}}, {ids[2], ids[0]}, nullptr},
      {{{"query", "\"number"}}, {ids[2], ids[0]}, nullptr},
      {{{"query", "number*"}}, {ids[2], ids[0]}, nullptr},
      {{{"query", {"list"}}}, {ids[2], ids[1], ids[0]}, 3},
      {{{"unknown_field", 1}}, {ids[2], ids[1], ids[0]}, 3},
  };
  for (const auto& c : cases) {
    const Message r = result("history_search", c.fields);
    std::vector<std::int64_t> got;
    for (const auto& row : r["rows"])
      got.push_back(row["id"]);
    EXPECT_EQ(got, c.rows) << c.fields.dump();
    EXPECT_EQ(r["total"], c.total) << c.fields.dump();
  }
  const Message row = result("history_search", {{"limit", 1}})["rows"][0];
  // These two fields of a stored row must not be sent to the interface.
  EXPECT_FALSE(row.contains("audio_path"));
  EXPECT_FALSE(row.contains("seq"));
  EXPECT_EQ(row["text"], "text number 2");
}

TEST_F(UiLinkTest, HistoryExportTable) {
  const fs::path out = dir / "export.csv";
  EXPECT_EQ(result("history_export", {{"format", "csv"}, {"path", out.string()}}).dump(),
            R"({"rows":3})");
  // The header is 33 characters plus CR and LF, 35 in all. Comparing from the first byte also
  // shows that no byte order mark precedes it.
  EXPECT_EQ(test::read_text(out).substr(0, 35), "created_at,status,target_app,text\r\n");
  EXPECT_NE(test::read_text(out).find(",\"второй, текст\"\r\n"), std::string::npos);

  { std::ofstream(dir / "victim.txt") << "keep"; }
  // Writing through this link would overwrite victim.txt; its unchanged content is checked at the
  // end.
  fs::create_symlink(dir / "victim.txt", dir / "link.json");
  const Durable before = durable();
  // Covers an unknown format, an extension that does not fit the format, a relative path, a
  // missing folder, a path with `..`, a symbolic link, a folder instead of a file, and a format
  // that is no string or absent.
  const std::vector<Message> bad = {
      {{"format", "pdf"}, {"path", (dir / "x.pdf").string()}},
      {{"format", "json"}, {"path", (dir / "x.csv").string()}},
      {{"format", "json"}, {"path", "relative.json"}},
      {{"format", "json"}, {"path", (dir / "nowhere" / "x.json").string()}},
      {{"format", "json"}, {"path", (dir / "local" / ".." / "x.json").string()}},
      {{"format", "json"}, {"path", (dir / "link.json").string()}},
      {{"format", "json"}, {"path", (dir / "local").string() + "/"}},
      {{"format", 1}, {"path", (dir / "x.json").string()}},
      {{"path", (dir / "x.json").string()}},
  };
  for (const auto& fields : bad)
    EXPECT_EQ(error("history_export", fields), "bad_path") << fields;
  EXPECT_EQ(durable(), before);
  EXPECT_EQ(test::read_text(dir / "victim.txt"), "keep");
  // Three of the refused requests point at this file: the one with `..`, the one with format 1 and
  // the one without a format.
  EXPECT_FALSE(fs::exists(dir / "x.json"));
}

TEST_F(UiLinkTest, HistoryInsertTable) {
  struct Case {
    Message fields;
    std::string error;
    std::string status;
  };
  // A `row_id` must be a JSON integer: the right number as a string is `bad_row`, not converted.
  // `not_found` is kept for a well-formed id that no row has.
  const std::vector<Case> cases = {
      {{{"row_id", ids[1]}}, "", "left_on_clipboard"},  // no press in this run
      {{{"row_id", std::to_string(ids[1])}}, "bad_row", ""},
      {{{"row_id", false}}, "bad_row", ""},
      {Message::object(), "bad_row", ""},
      {{{"row_id", 424242}}, "not_found", ""},
  };
  for (const auto& c : cases) {
    const Message reply = ask("history_insert", c.fields);
    if (c.error.empty()) {
      EXPECT_EQ(reply["result"]["status"], c.status) << c.fields;
    } else {
      EXPECT_EQ(reply["error"], c.error) << c.fields;
    }
  }
  const std::lock_guard guard(desktop.mutex);
  // Exactly one entry, so the refused requests did not touch the clipboard.
  EXPECT_EQ(desktop.clipboard, std::vector<std::string>{"второй, текст"});
}

TEST_F(UiLinkTest, HistoryClearPushesTheClearedMessageBeforeTheReply) {
  // No files are counted because the seeded rows were added without an audio path.
  EXPECT_EQ(result("history_clear").dump(), R"({"rows":3,"files":0})");
  // `events` holds only what arrived before the matching reply, so finding the message here proves
  // the order.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dump(), R"({"type":"history_cleared"})");
  EXPECT_EQ(result("history_search")["total"], 0);
}

TEST_F(UiLinkTest, HistoryClearIsRefusedWhileADictationRecords) {
  core->driver().post(ev::PressToggle{});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (core->driver().state()->phase != Phase::Recording) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the recording never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Taken once the recording is under way, so that whatever starting it stored is on both sides of
  // the comparison.
  const Durable before = durable();
  EXPECT_EQ(error("history_clear"), "busy");
  EXPECT_EQ(durable(), before);
  for (const auto& event : events)
    EXPECT_NE(ipc::message_type(event), "history_cleared");
  // Toggles again, so that the recording is not left going when TearDown starts.
  core->driver().post(ev::PressToggle{});
}

TEST_F(UiLinkTest, SetConfigTable) {
  const Durable before = durable();
  // The limits are tested from both sides: 999 and 10081 are refused here, 1000 and 10080 are
  // accepted below. `true` is not taken for a number nor "true" for a boolean, an empty patch is
  // an error, and `bindings` cannot be changed by this verb, having `set_bindings` of its own.
  const std::vector<Message> bad = {
      {{"patch", {{"language", "fr"}}}},
      {{"patch", {{"max_hold_ms", 999}}}},
      {{"patch", {{"max_hold_ms", true}}}},
      {{"patch", {{"retention_minutes", 10081}}}},
      {{"patch", {{"groq_model", "x"}}}},
      {{"patch", {{"bindings", Message::object()}}}},
      {{"patch", {{"wizard_done", "true"}}}},
      {{"patch", {{"audio_input_device", std::string(256, 'm')}}}},
      {{"patch", Message::object()}},
      {{"patch", Message::array()}},
      Message::object(),
  };
  for (const auto& fields : bad)
    EXPECT_EQ(error("set_config", fields), "bad_patch") << fields;
  EXPECT_EQ(durable(), before);

  const Message view = result("set_config", {{"patch",
                                              {{"language", "en"},
                                               {"retention_minutes", 10080},
                                               {"max_hold_ms", 1000},
                                               {"ui_language", "auto"}}}})["config"];
  EXPECT_EQ(view["language"], "en");
  EXPECT_EQ(view["retention_minutes"], 10080);
  EXPECT_EQ(view["ui_language_effective"], "en");
  // Read back from the file, which shows that the change was saved and not just echoed in the
  // reply.
  EXPECT_EQ(load_config(dir / "roaming" / "config.json", 0).config.max_hold_ms, 1000);
  // The driver took the change on its own thread.
  result("get_config");  // a round trip behind the service job
  std::promise<std::tuple<std::string, std::int64_t, std::int64_t>> seen;
  // The job reads the settings on the driver's thread, where they are changed, and hands them back
  // through the promise. Capturing `seen` by reference works because the test waits for the value
  // before leaving the scope.
  core->driver().post_job([&] {
    const DriverDeps& d = core->driver().deps();
    seen.set_value({d.language, d.max_hold_ms, d.retention_minutes});
  });
  EXPECT_EQ(seen.get_future().get(), std::make_tuple(std::string("en"), 1000, 10080));
  EXPECT_EQ(result("get_config")["config"], view);
}

TEST_F(UiLinkTest, SetBindingsTable) {
  const Durable before = durable();
  // The `duplicate` case relies on `mouse4` being bound already in the configuration the core
  // starts with. The last case shows that `ptt` cannot be left without a binding.
  const std::vector<std::pair<Message, std::string>> bad = {
      {{{"action", "fly"}, {"bindings", {"f9"}}}, "bad_action"},
      {{{"bindings", {"f9"}}}, "bad_action"},
      {{{"action", "toggle"}, {"bindings", "f9"}}, "bad_bindings"},
      {{{"action", "toggle"}, {"bindings", {"f1", "f2", "f3", "f4", "f5"}}}, "too_many"},
      {{{"action", "toggle"}, {"bindings", {"nonsense+"}}}, "unreadable"},
      {{{"action", "toggle"}, {"bindings", {"mouse4"}}}, "duplicate"},
      {{{"action", "ptt"}, {"bindings", Message::array()}}, "empty"},
  };
  for (const auto& [fields, code] : bad)
    EXPECT_EQ(error("set_bindings", fields), code) << fields;
  EXPECT_EQ(durable(), before);
  const Message view =
      result("set_bindings", {{"action", "ptt"}, {"bindings", {"F9", "mouse5"}}})["config"];
  // "F9" comes back as "f9": bindings are brought to lower case before they are stored, and the
  // file must agree with the reply.
  EXPECT_EQ(view["bindings"]["ptt"], Message({"f9", "mouse5"}));
  EXPECT_EQ(load_config(dir / "roaming" / "config.json", 0).config.bindings.at("ptt"),
            (std::vector<std::string>{"f9", "mouse5"}));
}

TEST_F(UiLinkTest, DictionaryTable) {
  // A new database already contains three rules; the accepted request below replaces them instead
  // of adding to them.
  EXPECT_EQ(result("dictionary_get")["rules"].size(), 3u);
  const Durable before = durable();
  Message too_many = Message::array();
  for (int i = 0; i < 501; ++i)
    too_many.push_back({{"type", "replace"}, {"pat", "a"}, {"repl", "b"}});
  // One bad rule refuses the list. Tried are too many rules, a pattern of blanks only, a
  // replacement that is no string, an `enabled` that is no boolean, and text in place of a list.
  const std::vector<Message> bad = {
      {{"rules", too_many}},
      {{"rules", {{{"type", "replace"}, {"pat", "  "}, {"repl", "b"}}}}},
      {{"rules", {{{"type", "replace"}, {"pat", "a"}, {"repl", 5}}}}},
      {{"rules", {{{"type", "replace"}, {"pat", "a"}, {"repl", "b"}, {"enabled", "no"}}}}},
      {{"rules", "a=b"}},
  };
  for (const auto& fields : bad) {
    // The message is cut to 80 characters, or a failure of the first case would print all 501
    // rules.
    EXPECT_EQ(error("dictionary_set", fields), "bad_rules") << fields.dump().substr(0, 80);
  }
  EXPECT_EQ(durable(), before);
  EXPECT_EQ(result("dictionary_set",
                   {{"rules", {{{"type", "normalize"}, {"pat", " sorel "}, {"repl", "Sorrel"}}}}})
                .dump(),
            R"({"count":1})");
  // The pattern " sorel " was trimmed, and `enabled`, absent from the request, became true.
  EXPECT_EQ(result("dictionary_get").dump(),
            R"({"rules":[{"type":"normalize","pat":"sorel","repl":"Sorrel","enabled":true}]})");
  db::Connection ro = db::connect_read_only(dir / "local" / "history.db");
  EXPECT_EQ(load_dictionary(ro).rules().size(), 1u);
}

TEST_F(UiLinkTest, KeyTableAgainstTheRealKeyring) {
  // Started before the first request and at DEBUG level, so that detailed messages are searched
  // for the key as well.
  log::ScopedCapture logs(log::Level::DEBUG);
  EXPECT_EQ(result("test_key").dump(), R"({"status":"no_key"})");
  EXPECT_EQ(result("get_config")["config"]["has_groq_key"], false);
  const Durable before = durable();
  // Whitespace inside a key and letters outside ASCII are refused, as are a blank key and values
  // that are not strings.
  const std::vector<Message> bad = {
      Message::object(),  {{"key", ""}},         {{"key", "   "}},         {{"key", 17}},
      {{"key", nullptr}}, {{"key", "gsk_ключ"}}, {{"key", "gsk\tsecret"}}, {{"key", {"gsk_x"}}},
  };
  for (const auto& fields : bad)
    EXPECT_EQ(error("set_key", fields), "bad_key") << fields;
  EXPECT_EQ(durable(), before);

  // Whitespace around the key, as a paste may bring along, is removed: the keyring must hold KEY
  // itself.
  const Message stored = ask("set_key", {{"key", std::string("  ") + KEY + "\n"}});
  EXPECT_EQ(stored.dump().find(KEY), std::string::npos);
  EXPECT_EQ(stored["result"].dump(), R"({"stored":true})");
  EXPECT_EQ(read_secret(platform::system_secret_store(), TARGET_GROQ), KEY);
  const Message config = ask("get_config");
  EXPECT_EQ(config["result"]["config"]["has_groq_key"], true);
  EXPECT_EQ(config.dump().find(KEY), std::string::npos);

  // Sets the provider's answer in advance: a 200 makes `test_key` report `ok`, the 401 further
  // down makes it `invalid`.
  service.script({test::StandInReply::json(200, R"({"data":[]})")});
  EXPECT_EQ(result("test_key").dump(), R"({"status":"ok"})");
  // Has to be fatal, since `back()` on an empty list is undefined.
  ASSERT_FALSE(service.requests().empty());
  EXPECT_EQ(service.requests().back().header("Authorization"), std::string("Bearer ") + KEY);
  service.script({test::StandInReply::with_status(401)});
  EXPECT_EQ(result("test_key").dump(), R"({"status":"invalid"})");
  for (const auto& record : logs.records()) {
    EXPECT_EQ(record.message.find(KEY), std::string::npos) << record.message;
  }
}

TEST_F(UiLinkTest, DevicesCuesProbeAutostartAndUnknownVerbs) {
  EXPECT_EQ(result("audio_devices").dump(), R"({"inputs":["Virtual microphone"]})");
  EXPECT_EQ(result("mic_probe")["level"], 50);
  EXPECT_EQ(result("cue_test", {{"kind", "clipboard"}}).dump(), R"({"ok":true})");
  for (const Message& kind : {Message("beep"), Message(3), Message(nullptr)}) {
    EXPECT_EQ(error("cue_test", {{"kind", kind}}), "bad_cue") << kind;
  }
  EXPECT_EQ(result("autostart_get")["enabled"], false);
  EXPECT_EQ(result("autostart_set", {{"enabled", true}})["mode"], "user");
  // Only a real JSON boolean switches autostart; "true" and 1 are refused rather than converted.
  for (const Message& value : {Message("true"), Message(1), Message(nullptr)}) {
    EXPECT_EQ(error("autostart_set", {{"enabled", value}}), "bad_value") << value;
  }
  // The verb is known, so its answer differs from the `unknown_type` given to `hello` and to a
  // made-up name.
  EXPECT_EQ(error("capture_hotkey_start", {{"action", "ptt"}}), "unimplemented");
  EXPECT_EQ(error("hello"), "unknown_type");
  EXPECT_EQ(error("no_such_type"), "unknown_type");
}

}  // namespace
}  // namespace sorrelvox
