/*
 * Sends JSON requests for the settings verbs to the rig's services and checks both the reply and
 * what it left behind in config.json, the database, the log and the recording fakes. `ask` runs
 * the queued jobs and wants exactly one reply, while `now` gives back only what was answered at
 * once, so the choice between them is itself part of what a test asserts. Refusal tests take the
 * bytes of the whole folder beforehand and compare them afterwards. Rig state lasts through a
 * test, so later steps build on earlier ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/store/config.h"
#include "services_rig.h"

namespace sorrelvox::services::test_rig {
namespace {

namespace fs = std::filesystem;

// Builds the exact text of an error reply for comparison with `dump()`, so the order type, id,
// error and the lack of spaces both count. err(3, "bad_patch") gives
// {"type":"reply","id":3,"error":"bad_patch"}. `code` goes in without JSON escaping, so pass plain
// identifiers.
std::string err(int id, const char* code) {
  return std::string(R"({"type":"reply","id":)") + std::to_string(id) + R"(,"error":")" + code +
         "\"}";
}

using SettingsVerbs = ServicesRig;

TEST_F(SettingsVerbs, GetConfigAnswersTheViewWithoutTheKey) {
  stored_key = "gsk_secret_value_123";
  const Json reply = ask("get_config", R"({"id":1})");
  const Json& view = reply["result"]["config"];
  EXPECT_EQ(view["language"], "ru");
  EXPECT_EQ(view["has_groq_key"], true);
  EXPECT_EQ(view["ui_language_effective"], "en");
  EXPECT_EQ(view["bindings"]["ptt"], Json::array({"ctrl+alt+d", "mouse4"}));
  // Searches the whole serialised reply, not just the config view, so the key turning up under any
  // field name fails the test.
  EXPECT_EQ(reply.dump().find("gsk_secret"), std::string::npos);
}

TEST_F(SettingsVerbs, SetConfigAcceptsGoodPatchesAndAnswersTheStateNowHeld) {
  // The line break inside the raw string is ordinary JSON whitespace between two members.
  const Json reply = ask("set_config", R"({"id":2,"patch":{"language":"en",
      "retention_minutes":10080,"cue_volume":0.5,"audio_input_device":"USB микрофон"}})");
  const Json& view = reply["result"]["config"];
  EXPECT_EQ(view["language"], "en");
  EXPECT_EQ(view["retention_minutes"], 10080);
  EXPECT_EQ(view["cue_volume"], 0.5);
  EXPECT_EQ(view["audio_input_device"], "USB микрофон");
  // Four keys in one patch count as a single application, not one per key.
  EXPECT_EQ(applied, 1);
  const Config saved = load_config(dir / "config.json", 0).config;
  EXPECT_EQ(saved.language, "en");
  EXPECT_EQ(saved.retention_minutes, 10080);
  EXPECT_EQ(saved.audio_input_device, "USB микрофон");
  // Compares every field, so memory and file must agree on the settings the patch left alone as
  // well as on the four it changed.
  EXPECT_EQ(config->snapshot(), saved);
}

TEST_F(SettingsVerbs, SetConfigRefusesEveryBadPatchAndChangesNothing) {
  // The case pairing a good language with max_hold_ms 999 shows that a patch is taken whole or not
  // at all: "en" must not survive its refused neighbour. Others cover a missing, empty or
  // non-object patch, values of the wrong type or out of range, and keys this verb does not
  // accept, such as bindings, which have their own verb.
  const char* cases[] = {
      R"({"id":3})",
      R"({"id":3,"patch":{}})",
      R"({"id":3,"patch":[]})",
      R"({"id":3,"patch":"language=en"})",
      R"({"id":3,"patch":{"language":"de"}})",
      R"({"id":3,"patch":{"language":"en","max_hold_ms":999}})",
      R"({"id":3,"patch":{"max_hold_ms":true}})",
      R"({"id":3,"patch":{"max_hold_ms":1e9}})",
      R"({"id":3,"patch":{"retention_minutes":"60"}})",
      R"({"id":3,"patch":{"groq_model":"whisper-large-v3"}})",
      R"({"id":3,"patch":{"bindings":{"ptt":["f9"]}}})",
      R"({"id":3,"patch":{"cue_volume":2}})",
      R"({"id":3,"patch":{"cue_preset":null}})",
      R"({"id":3,"patch":{"no_such_key":1}})",
  };
  const auto before = files();
  const Config held = config->snapshot();
  for (const char* message : cases) {
    EXPECT_EQ(ask("set_config", message).dump(), err(3, "bad_patch")) << message;
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(config->snapshot(), held);
  EXPECT_EQ(applied, 0);
  const auto messages = logs.messages();
  // The log may name the refused key but not its value: the loop below looks for the 999 sent
  // above in every captured line.
  EXPECT_NE(std::find(messages.begin(), messages.end(), "set_config rejected key 'max_hold_ms'"),
            messages.end());
  for (const auto& line : messages)
    EXPECT_EQ(line.find("999"), std::string::npos) << line;
}

TEST_F(SettingsVerbs, ASaveThatFailsLeavesTheRecordAsItWas) {
  { std::ofstream(dir / "blocker") << "a file where a folder must be"; }
  // The parent of this config path is a regular file, so no folder can be made there and the save
  // has to fail.
  SharedConfig unsavable(dir / "blocker" / "config.json", Config{});
  rebuild([&](UiServices::Deps& d) { d.config = &unsavable; });
  // Uses `now` because the failure leaves the handler as an exception and there is no reply to
  // collect. The checks after it show that the new language was neither kept in memory nor
  // applied.
  EXPECT_THROW(now("set_config", R"({"id":4,"patch":{"language":"en"}})"), std::exception);
  EXPECT_EQ(unsavable.snapshot().language, "ru");
  EXPECT_EQ(applied, 0);
}

TEST_F(SettingsVerbs, SetBindingsReplacesOneActionInCanonicalForm) {
  const Json reply =
      ask("set_bindings", R"({"id":5,"action":"toggle","bindings":["ALT+CTRL+T","f8"]})");
  // "ALT+CTRL+T" comes back lower-cased with its modifiers reordered, and the same canonical text
  // is expected in the file.
  EXPECT_EQ(reply["result"]["config"]["bindings"]["toggle"], Json::array({"ctrl+alt+t", "f8"}));
  EXPECT_EQ(reply["result"]["config"]["bindings"]["ptt"], Json::array({"ctrl+alt+d", "mouse4"}));
  EXPECT_EQ(load_config(dir / "config.json", 0).config.bindings.at("toggle"),
            (std::vector<std::string>{"ctrl+alt+t", "f8"}));
  EXPECT_EQ(applied, 1);
  // An empty list is a valid way to unbind the window action; the refusals test below expects the
  // same list to be refused for ptt.
  EXPECT_EQ(
      ask("set_bindings",
          R"({"id":5,"action":"window","bindings":[]})")["result"]["config"]["bindings"]["window"],
      Json::array());
}

TEST_F(SettingsVerbs, SetBindingsRefusalsChangeNothing) {
  struct Case {
    const char* message;
    const char* code;
  };
  // Each case isolates one reason, since the code tells the user interface what to say.
  // "duplicate" covers two situations: ctrl+alt+d already belongs to ptt, and f8 is listed twice
  // within one request. Five bindings are too many even though each is readable on its own.
  const Case cases[] = {
      {R"({"id":6,"bindings":["f8"]})", "bad_action"},
      {R"({"id":6,"action":"jump","bindings":["f8"]})", "bad_action"},
      {R"({"id":6,"action":5,"bindings":["f8"]})", "bad_action"},
      {R"({"id":6,"action":"toggle"})", "bad_bindings"},
      {R"({"id":6,"action":"toggle","bindings":"f8"})", "bad_bindings"},
      {R"({"id":6,"action":"toggle","bindings":["f1","f2","f3","f4","f5"]})", "too_many"},
      {R"({"id":6,"action":"toggle","bindings":[8]})", "unreadable"},
      {R"({"id":6,"action":"toggle","bindings":["ctrl+nothing"]})", "unreadable"},
      {R"({"id":6,"action":"toggle","bindings":["vk0x11"]})", "modifier"},
      {R"({"id":6,"action":"toggle","bindings":["esc"]})", "esc"},
      {R"({"id":6,"action":"toggle","bindings":["ctrl+alt+d"]})", "duplicate"},
      {R"({"id":6,"action":"toggle","bindings":["f8","f8"]})", "duplicate"},
      {R"({"id":6,"action":"ptt","bindings":[]})", "empty"},
  };
  const auto before = files();
  for (const auto& k : cases) {
    EXPECT_EQ(ask("set_bindings", k.message).dump(), err(6, k.code)) << k.message;
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(applied, 0);
}

TEST_F(SettingsVerbs, DictionaryRoundTripSwapsFirstThenSaves) {
  const Json initial = ask("dictionary_get", R"({"id":7})");
  EXPECT_EQ(initial["result"]["rules"].size(), 3u);
  EXPECT_EQ(initial["result"]["rules"][0].dump(),
            R"({"type":"normalize","pat":"впс","repl":"VPS","enabled":true})");

  const std::string message =
      R"({"id":7,"rules":[{"type":"replace","pat":"  sorel vox ","repl":"Sorrelvox"}]})";
  // No immediate reply means the rules were accepted and a job was posted; the change and its
  // answer come only when `run_jobs` runs it.
  EXPECT_FALSE(now("dictionary_set", message)) << "applied on the driver thread";
  run_jobs();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dump(), R"({"type":"reply","id":7,"result":{"count":1}})");
  // The pattern loses its outer spaces but keeps the inner one, and a rule sent without "enabled"
  // counts as enabled.
  EXPECT_EQ(dictionary->rules(),
            (std::vector<Rule>{{RuleType::REPLACE, "sorel vox", "Sorrelvox", true}}));
  // Reads the rules back through the database connection, so the saved copy is checked against the
  // one in use.
  EXPECT_EQ(load_dictionary(conn).rules(), dictionary->rules());
  EXPECT_EQ(ask("dictionary_get", R"({"id":7})")["result"]["rules"].size(), 1u);
}

TEST_F(SettingsVerbs, DictionarySetRefusalsAndSaveFailures) {
  Json too_many = Json::parse(R"({"id":8,"rules":[]})");
  // 501 otherwise valid rules, so only their number can be the reason for the refusal.
  for (int i = 0; i < 501; ++i) {
    too_many["rules"].push_back(Json::parse(R"({"type":"replace","pat":"a","repl":"b"})"));
  }
  const std::string cases[] = {
      too_many.dump(),
      R"({"id":8,"rules":[{"type":"replace","pat":"   ","repl":"b"}]})",
      R"({"id":8,"rules":[{"type":"swap","pat":"a","repl":"b"}]})",
      R"({"id":8,"rules":"a=b"})",
      R"({"id":8})",
  };
  const auto before = files();
  // Holds the shared pointer itself. The later comparison is by address, so even swapping in a
  // dictionary with equal rules would fail.
  const auto in_use = dictionary;
  for (const auto& message : cases) {
    EXPECT_EQ(now("dictionary_set", message)->dump(), err(8, "bad_rules")) << message.substr(0, 60);
  }
  // Zero jobs shows that bad rules are turned away before anything is posted to the driver or the
  // pool.
  EXPECT_EQ(run_jobs(), 0u);
  EXPECT_EQ(files(), before);
  EXPECT_EQ(dictionary, in_use);

  // With a failing save the request reports save_failed, yet the one new rule is already in use
  // while the files stay unchanged. This is what pins the order: swap first, then save.
  dictionary_save_fails = true;
  EXPECT_EQ(
      ask("dictionary_set", R"({"id":8,"rules":[{"type":"replace","pat":"a","repl":"b"}]})").dump(),
      err(8, "save_failed"));
  EXPECT_EQ(dictionary->rules().size(), 1u) << "the swapped dictionary stays in use";
  EXPECT_EQ(files(), before);
}

TEST_F(SettingsVerbs, SetKeyStoresTheStrippedKeyAndNeverShowsIt) {
  const std::string key = "gsk_live_0123456789abcdef";
  // In a raw string \n stays as two characters, which the JSON parser turns into a newline. The
  // key therefore arrives with spaces on both sides and a trailing newline, all of which must be
  // gone from `stored_key`.
  EXPECT_EQ(now("set_key", R"({"id":9,"key":"  )" + key + R"(  \n"})")->dump(),
            R"({"type":"reply","id":9,"result":{"stored":true}})");
  EXPECT_EQ(stored_key, key);
  key_store_fails = true;
  EXPECT_EQ(now("set_key", R"({"id":9,"key":")" + key + R"("})")->dump(), err(9, "store_failed"));
  // Scans the log after both the successful and the failed store, so neither path may write the
  // key out.
  for (const auto& line : logs.messages())
    EXPECT_EQ(line.find("gsk_live"), std::string::npos);
  const auto messages = logs.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "api key stored"), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "storing the API key failed"),
            messages.end());
}

TEST_F(SettingsVerbs, SetKeyRefusesBadKeysAndStoresNothing) {
  const char* cases[] = {
      R"({"id":10})",
      R"({"id":10,"key":""})",
      R"({"id":10,"key":"   "})",
      R"({"id":10,"key":42})",
      R"({"id":10,"key":null})",
      R"({"id":10,"key":["gsk_x"]})",
      R"({"id":10,"key":"gsk_ключ"})",
      R"({"id":10,"key":"gsk\u0000x"})",
      R"({"id":10,"key":"gsk\u001bx"})",
      R"({"id":10,"key":"gsk_\u00ff"})",
  };
  for (const char* message : cases) {
    EXPECT_EQ(now("set_key", message)->dump(), err(10, "bad_key")) << message;
  }
  EXPECT_FALSE(stored_key);
}

TEST_F(SettingsVerbs, TestKeyAndMicProbeRunOnThePool) {
  stored_key = "gsk_x";
  EXPECT_FALSE(now("test_key", R"({"id":11})"));
  EXPECT_EQ(pool_jobs.size(), 1u);
  run_jobs();
  EXPECT_EQ(sent.back().dump(), R"({"type":"reply","id":11,"result":{"status":"ok"}})");
  // A check that throws still yields a normal result, with status "network", rather than an error
  // reply. The microphone probe below follows the same pattern and fills in every field of its
  // result.
  check_key = []() -> std::string { throw std::runtime_error("dns"); };
  EXPECT_EQ(ask("test_key", R"({"id":11})")["result"]["status"], "network");

  EXPECT_FALSE(now("mic_probe", R"({"id":12})"));
  EXPECT_EQ(pool_jobs.size(), 1u);
  run_jobs();
  EXPECT_EQ(sent.back()["result"]["level"], 42);
  probe = []() -> Json { throw std::runtime_error("portaudio"); };
  EXPECT_EQ(ask("mic_probe", R"({"id":12})").dump(),
            R"({"type":"reply","id":12,"result":{"ok":false,"code":"mic_busy","device":null,)"
            R"("inputs":[],"level":0}})");

  rebuild([](UiServices::Deps& d) {
    d.probe_microphone = nullptr;
    d.check_groq_key = nullptr;
  });
  EXPECT_EQ(ask("mic_probe", R"({"id":13})").dump(), err(13, "unavailable"));
  EXPECT_EQ(ask("test_key", R"({"id":13})").dump(), err(13, "unavailable"));
  rebuild([](UiServices::Deps& d) {
    // Here the throw comes from handing the job over, not from the job itself, and must become an
    // "unavailable" reply instead of escaping the handler.
    d.submit_background = [](std::function<void()>) { throw std::runtime_error("pool closed"); };
  });
  EXPECT_EQ(ask("mic_probe", R"({"id":14})").dump(), err(14, "unavailable"));
}

TEST_F(SettingsVerbs, DevicesCuesAndAutostart) {
  EXPECT_EQ(
      ask("audio_devices", R"({"id":15})").dump(),
      R"({"type":"reply","id":15,"result":{"inputs":["Built-in microphone","USB микрофон"]}})");

  EXPECT_FALSE(now("cue_test", R"({"id":16,"kind":"stop"})"));
  EXPECT_TRUE(cues.empty()) << "played on the driver thread";
  run_jobs();
  EXPECT_EQ(cues, std::vector<Cue>{Cue::STOP});
  EXPECT_EQ(sent.back().dump(), R"({"type":"reply","id":16,"result":{"ok":true}})");
  // "error" is refused like the wrong type and the missing field, and the zero from `run_jobs`
  // below shows that none of them queued a sound.
  for (const char* bad : {R"({"id":16})", R"({"id":16,"kind":"error"})", R"({"id":16,"kind":2})"}) {
    EXPECT_EQ(now("cue_test", bad)->dump(), err(16, "bad_cue")) << bad;
  }
  EXPECT_EQ(run_jobs(), 0u);

  EXPECT_EQ(ask("autostart_get", R"({"id":17})")["result"]["enabled"], false);
  const Json on = ask("autostart_set", R"({"id":17,"enabled":true})");
  // Parsing both sides into nlohmann::json, which sorts object keys, makes this comparison ignore
  // field order, unlike the `dump()` comparisons elsewhere.
  EXPECT_EQ(nlohmann::json::parse(on.dump()),
            nlohmann::json::parse(
                R"({"type":"reply","id":17,"result":{"available":true,"enabled":true,)"
                R"("registered":true,"disabled_by_windows":false,"matches_current_exe":false,)"
                R"("mode":"user","task_registered":false,"task_enabled":false,)"
                R"("both_registered":false}})"));
  // With the veto on, the fake records the request but leaves its state alone, so asking for false
  // must still answer true.
  autostart.veto = true;
  EXPECT_EQ(ask("autostart_set", R"({"id":17,"enabled":false})")["result"]["enabled"], true)
      << "the state read back, not the wish";
  for (const char* bad : {R"({"id":18})", R"({"id":18,"enabled":1})", R"({"id":18,"enabled":"on"})",
                          R"({"id":18,"enabled":null})"}) {
    EXPECT_EQ(ask("autostart_set", bad).dump(), err(18, "bad_value")) << bad;
  }
  // Only the two well-formed requests reached the switch, the vetoed one included; 1, "on" and
  // null are not coerced to a boolean.
  EXPECT_EQ(autostart.requests, (std::vector<bool>{true, false}));
}

TEST_F(SettingsVerbs, MissingCollaboratorsAndUnknownVerbs) {
  // A known verb whose collaborator is absent answers "unavailable". Hotkey capture without its
  // handler answers "unimplemented" instead, just like a verb nobody knows.
  rebuild([](UiServices::Deps& d) {
    d.autostart = nullptr;
    d.list_input_devices = nullptr;
    d.write_groq_key = nullptr;
    d.play_cue = nullptr;
  });
  EXPECT_EQ(ask("autostart_get", R"({"id":19})").dump(), err(19, "unavailable"));
  EXPECT_EQ(ask("autostart_set", R"({"id":19,"enabled":true})").dump(), err(19, "unavailable"));
  EXPECT_EQ(ask("audio_devices", R"({"id":19})").dump(), err(19, "unavailable"));
  EXPECT_EQ(ask("set_key", R"({"id":19,"key":"gsk"})").dump(), err(19, "unavailable"));
  EXPECT_EQ(ask("cue_test", R"({"id":19,"kind":"start"})").dump(), err(19, "unavailable"));
  EXPECT_EQ(ask("capture_hotkey_start", R"({"id":19,"action":"ptt"})").dump(),
            err(19, "unimplemented"));
  EXPECT_EQ(ask("no_such_verb", R"({"id":19})").dump(), err(19, "unimplemented"));
  EXPECT_FALSE(now("no_such_verb", R"({})"));

  rebuild([](UiServices::Deps& d) {
    // Echoes the verb it was given, so the check below proves that the name is passed on and that
    // the handler's return value becomes the reply.
    d.hotkey_capture = [](std::string_view kind, const Json& m) -> std::optional<Json> {
      Json r = Json::object();
      r["type"] = "reply";
      r["id"] = m["id"];
      r["result"] = Json::object({{"handed", std::string(kind)}});
      return r;
    };
  });
  EXPECT_EQ(ask("capture_hotkey_stop", R"({"id":20})")["result"]["handed"], "capture_hotkey_stop");
}

TEST_F(SettingsVerbs, RequestsWithoutAnIdAreCarriedOutAndAnsweredByNothing) {
  EXPECT_FALSE(now("set_config", R"({"patch":{"language":"en"}})"));
  EXPECT_FALSE(now("cue_test", R"({"kind":"start"})"));
  // A refusal needs an id as much as a success does: this bad key produces no error reply either.
  EXPECT_FALSE(now("set_key", R"({"key":"bad ключ"})"));
  run_jobs();
  EXPECT_EQ(config->snapshot().language, "en");
  EXPECT_EQ(cues, std::vector<Cue>{Cue::START});
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace sorrelvox::services::test_rig

namespace sorrelvox::services::test_rig {
namespace {

TEST_F(SettingsVerbs, ABackgroundJobThatOutlivesTheServicesAnswersNothing) {
  EXPECT_FALSE(now("test_key", R"({"id":21})"));
  EXPECT_FALSE(now("mic_probe", R"({"id":22})"));
  services.reset();  // the core is being torn down while the pool still runs
  // Both jobs still sit in the rig's queue, which outlives the services, and run after their owner
  // is gone. They must notice that and finish without sending a reply or throwing.
  EXPECT_EQ(run_jobs(), 2u);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace sorrelvox::services::test_rig
