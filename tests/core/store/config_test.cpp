/*
 * Pins down how the configuration is read, repaired and written, comparing both the Config in
 * memory and the exact bytes on disk. The fixture supplies a path in a temporary folder; a test
 * writes a file there by hand or lets load_config create it, then loads, saves and looks again.
 * DEFAULT_FILE is the shared yardstick for the bytes, and others() shows whether a backup or
 * staging file was left behind. The later tests make saves fail through a blocked path, a file
 * size limit and folder permissions, and expect the old file to survive.
 */
#include "core/store/config.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/store/temp_dir.h"
#include "log/log.h"
#include "platform/atomic_file.h"

namespace sorrelvox {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// A fixed time handed to each load. It becomes part of a corrupt file's backup name, so the tests
// can spell that name out.
constexpr std::int64_t NOW = 1700000000123;

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stand in Config's own namespace
// and not in the unnamed one. Failed comparisons then print the JSON instead of raw bytes.
void PrintTo(const Config& config, std::ostream* out) {
  *out << serialize_config(config);
}

namespace {

// The defaults exactly as the file holds them.
const std::string DEFAULT_FILE =
    "{\r\n"
    "  \"schema_version\": 1,\r\n"
    "  \"language\": \"ru\",\r\n"
    "  \"ui_language\": \"auto\",\r\n"
    "  \"wizard_done\": false,\r\n"
    "  \"ptt_code\": 4099,\r\n"
    "  \"bindings\": {\r\n"
    "    \"ptt\": [\r\n"
    "      \"ctrl+alt+d\",\r\n"
    "      \"mouse4\"\r\n"
    "    ],\r\n"
    "    \"toggle\": [\r\n"
    "      \"ctrl+alt+t\"\r\n"
    "    ],\r\n"
    "    \"paste_last\": [\r\n"
    "      \"ctrl+alt+z\"\r\n"
    "    ],\r\n"
    "    \"copy_last\": [\r\n"
    "      \"ctrl+alt+x\"\r\n"
    "    ],\r\n"
    "    \"window\": [\r\n"
    "      \"ctrl+alt+b\"\r\n"
    "    ]\r\n"
    "  },\r\n"
    "  \"retention_minutes\": 60,\r\n"
    "  \"max_hold_ms\": 300000,\r\n"
    "  \"max_clip_ms\": 1200000,\r\n"
    "  \"audio_input_device\": null,\r\n"
    "  \"audio_input_ranking\": [],\r\n"
    "  \"provider_id\": \"groq\",\r\n"
    "  \"groq_model\": \"whisper-large-v3-turbo\",\r\n"
    "  \"polish_enabled\": false,\r\n"
    "  \"press_enter_after\": false,\r\n"
    "  \"audio_cap_rows\": 500,\r\n"
    "  \"audio_cap_bytes\": 2147483648,\r\n"
    "  \"cue_preset\": \"classic\",\r\n"
    "  \"cue_volume\": 1.0,\r\n"
    "  \"cue_start_enabled\": true,\r\n"
    "  \"cue_stop_enabled\": true,\r\n"
    "  \"usage\": {\r\n"
    "    \"words_this_week\": 0\r\n"
    "  }\r\n"
    "}";

// The fixture does not create the Sorrelvox folder itself: write() does, or the code under test
// has to. A load of a missing file therefore covers a missing folder too.
class ConfigFile : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "Sorrelvox" / "config.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(path().parent_path());
    write_bytes(path(), text);
  }
  // Files in the folder besides config.json.
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    // The iterator throws when the folder does not exist, so call others() only after something
    // has been written. It yields names in no set order, hence the sort below.
    for (const auto& entry : std::filesystem::directory_iterator(path().parent_path())) {
      if (entry.path().filename() != "config.json")
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

TEST_F(ConfigFile, MissingFileIsCreatedFromTheDefaultsInTheExactFormat) {
  const LoadedConfig loaded = load_config(path(), NOW);
  EXPECT_TRUE(loaded.created);
  EXPECT_FALSE(loaded.corrupt_backup);
  EXPECT_EQ(loaded.config, Config{});
  EXPECT_EQ(read_bytes(path()), DEFAULT_FILE);
  EXPECT_TRUE(others().empty()) << "no temporary file is left";

  const LoadedConfig again = load_config(path(), NOW);
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.config, Config{});
}

TEST_F(ConfigFile, EmptyObjectLoadsAsDefaultsAndIsNotRewritten) {
  write("{}");
  const LoadedConfig loaded = load_config(path(), NOW);
  EXPECT_FALSE(loaded.created);
  EXPECT_FALSE(loaded.corrupt_backup);
  EXPECT_EQ(loaded.config, Config{});
  // Absent keys take their defaults in memory only; comparing the bytes shows that the load did
  // not write them back.
  EXPECT_EQ(read_bytes(path()), "{}");
}

TEST_F(ConfigFile, UnparseableFilesAreMovedAsideAndDefaultsWritten) {
  // Several of these are valid JSON and are still refused as a whole: a root that is no object, or
  // a schema_version that is no integer. Even 1.0 fails, since a fraction makes it another kind of
  // number. The byte-order mark stands before an otherwise good object. The 40000 nested brackets
  // must end as an ordinary parse failure and not exhaust the stack.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"root is a list", "[1, 2]"},
      {"version as text", "{\"schema_version\": \"1\"}"},
      {"version as boolean", "{\"schema_version\": true}"},
      {"version with a fraction", "{\"schema_version\": 1.0}"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"not JSON", "{\"language\": \"ru\","},
      {"trailing text", "{} x"},
      {"comments", "{/* c */}"},
      {"not UTF-8", "{\"language\": \"\xff\"}"},
      {"empty file", ""},
      {"root is a string", "\"{}\""},
      {"nested far too deep",
       "{\"bindings\":{\"ptt\":" + std::string(40000, '[') + std::string(40000, ']') + "}}"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // Each round starts by overwriting the defaults that the round before left in config.json.
    write(text);
    // An earlier backup of the same name is replaced.
    write_bytes(path().parent_path() / ("config.corrupt-" + std::to_string(NOW) + ".json"), "old");
    const LoadedConfig loaded = load_config(path(), NOW);
    const auto backup = path().parent_path() / "config.corrupt-1700000000123.json";
    EXPECT_EQ(loaded.corrupt_backup, backup);
    // The flag is for a missing file only. Here defaults are written as well, but the caller
    // learns of it through corrupt_backup.
    EXPECT_FALSE(loaded.created);
    EXPECT_EQ(loaded.config, Config{});
    EXPECT_EQ(read_bytes(backup), text) << "the user's file is kept byte for byte";
    EXPECT_EQ(read_bytes(path()), DEFAULT_FILE);
    EXPECT_EQ(others(), std::vector<std::string>{"config.corrupt-1700000000123.json"});
  }
}

TEST_F(ConfigFile, NewerSchemaIsRefusedAndTheFileLeftAlone) {
  const std::string text = "{\"schema_version\": 2, \"future_key\": {\"a\": 1}}";
  write(text);
  try {
    load_config(path(), NOW);
    FAIL() << "a newer file was loaded";
  } catch (const ConfigTooNew& error) {
    EXPECT_EQ(error.found(), 2);
    EXPECT_STREQ(error.what(), "config.json has schema_version 2, this build understands 1");
  }
  EXPECT_EQ(read_bytes(path()), text);
  EXPECT_TRUE(others().empty()) << "no backup is made";
  // This is the largest unsigned 64-bit number. Read as a signed one it would wrap to -1 and look
  // older than version 1, so it has to be recognised as newer before any such conversion.
  write("{\"schema_version\": 18446744073709551615}");
  EXPECT_THROW(load_config(path(), NOW), ConfigTooNew);
}

TEST_F(ConfigFile, UnknownKeysStayUntilTheNextSave) {
  write("{\"language\": \"en\", \"from_the_future\": [1, 2, 3]}");
  LoadedConfig loaded = load_config(path(), NOW);
  EXPECT_EQ(loaded.config.language, "en");
  // Loading leaves the unknown key in the file; it goes with the save below, which writes only
  // what Config holds.
  EXPECT_NE(read_bytes(path()).find("from_the_future"), std::string::npos);
  save_config(path(), loaded.config);
  const std::string saved = read_bytes(path());
  EXPECT_EQ(saved.find("from_the_future"), std::string::npos);
  EXPECT_NE(saved.find("\"language\": \"en\""), std::string::npos);
}

TEST_F(ConfigFile, LegacyDictationCodeLeadsAndStaysInStep) {
  write("{\"ptt_code\": 4100}");
  LoadedConfig loaded = load_config(path(), NOW);
  // The code 4100 is mouse5. As the file has no bindings, the defaults are the start: the legacy
  // key goes to the front and takes the place of mouse4, while ctrl+alt+d, which has modifiers,
  // stays.
  EXPECT_EQ(loaded.config.bindings.at("ptt"), (std::vector<std::string>{"mouse5", "ctrl+alt+d"}));
  EXPECT_EQ(loaded.config.bindings.at("toggle"), std::vector<std::string>{"ctrl+alt+t"});
  save_config(path(), loaded.config);
  EXPECT_EQ(loaded.config.ptt_code, 4100);

  // The legacy field follows the first unmodified dictation binding...
  loaded.config.bindings["ptt"] = {"ctrl+alt+d", "f9", "mouse4"};
  save_config(path(), loaded.config);
  // save_config also updates the object it is given. The first binding without modifiers is f9, so
  // its code 120 is stored; mouse4 comes later in the list and does not count.
  EXPECT_EQ(loaded.config.ptt_code, 120);
  EXPECT_EQ(nlohmann::json::parse(read_bytes(path()))["ptt_code"], 120);
  // ...and keeps its value when every dictation binding has modifiers.
  loaded.config.bindings["ptt"] = {"ctrl+alt+d", "shift+mouse5"};
  save_config(path(), loaded.config);
  EXPECT_EQ(loaded.config.ptt_code, 120);

  // A boolean is no legacy code.
  write("{\"ptt_code\": true}");
  // Had true been taken as the number 1, another key would lead this list instead of the plain
  // defaults.
  EXPECT_EQ(load_config(path(), NOW).config.bindings.at("ptt"),
            (std::vector<std::string>{"ctrl+alt+d", "mouse4"}));
}

TEST_F(ConfigFile, StoredBindingsAreNormalised) {
  // Each action shows one rule. "Alt + Control + D" becomes ctrl+alt+d, which makes the last ptt
  // entry a duplicate, and bogus and esc are dropped. An empty toggle list is a choice and stays
  // empty, while the absent paste_last gets its default. A single string counts as a list of one,
  // the number 5 gives an empty list, and an unknown action disappears.
  write(R"({"bindings": {"ptt": ["Alt + Control + D", "bogus", "esc", "ctrl+alt+d"],
                          "toggle": [], "window": "f9", "copy_last": 5, "nonsense": ["f1"]}})");
  const Config config = load_config(path(), NOW).config;
  EXPECT_EQ(config.bindings.at("ptt"), std::vector<std::string>{"ctrl+alt+d"});
  EXPECT_EQ(config.bindings.at("toggle"), std::vector<std::string>{});
  EXPECT_EQ(config.bindings.at("paste_last"), std::vector<std::string>{"ctrl+alt+z"});
  EXPECT_EQ(config.bindings.at("copy_last"), std::vector<std::string>{});
  EXPECT_EQ(config.bindings.at("window"), std::vector<std::string>{"f9"});
  EXPECT_FALSE(config.bindings.contains("nonsense"));
}

TEST_F(ConfigFile, PushToTalkKeepsAWorkingBindingWhenOthersHoldItsDefaults) {
  struct Case {
    const char* file;
    std::vector<std::string> ptt;
    std::vector<std::string> holder;
  };
  // In the first case toggle holds both defaults of ptt, so ptt takes back the first, ctrl+alt+d,
  // and toggle keeps mouse4. The second is the same with an unusable key in ptt, and f7 stays
  // where it was. In the third, mouse4 is still free, so ptt gets that and toggle loses nothing.
  const Case cases[] = {
      {R"({"bindings":{"ptt":[],"toggle":["ctrl+alt+d","mouse4"]}})", {"ctrl+alt+d"}, {"mouse4"}},
      {R"({"bindings":{"ptt":["esc"],"toggle":["mouse4","ctrl+alt+d","f7"]}})",
       {"ctrl+alt+d"},
       {"mouse4", "f7"}},
      {R"({"bindings":{"ptt":null,"toggle":["ctrl+alt+d"]}})", {"mouse4"}, {"ctrl+alt+d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file);
    const Config config = load_config(path(), NOW).config;
    EXPECT_EQ(config.bindings.at("ptt"), c.ptt);
    EXPECT_EQ(config.bindings.at("toggle"), c.holder);
    // No message means the repaired list also passes the check against the bindings of the other
    // actions, so no key is held twice.
    EXPECT_EQ(validate_bindings("ptt", config.bindings.at("ptt"), &config.bindings), std::nullopt);
  }
}

TEST_F(ConfigFile, ValuesOfTheWrongKindOrRangeGiveWayToTheirDefaults) {
  struct Case {
    std::string key;
    std::string bad;
  };
  // The numbers sit just outside their ranges: 0 and 10081 for retention_minutes, 999 and 3600001
  // for max_hold_ms. Others have the right look but the wrong kind, since booleans and numbers do
  // not stand in for each other.
  const std::vector<Case> cases = {
      {"language", "\"de\""},
      {"language", "1"},
      {"ui_language", "\"fr\""},
      {"wizard_done", "1"},
      {"ptt_code", "\"4099\""},
      {"retention_minutes", "0"},
      {"retention_minutes", "10081"},
      {"retention_minutes", "true"},
      {"retention_minutes", "60.5"},
      {"max_hold_ms", "999"},
      {"max_hold_ms", "3600001"},
      {"max_clip_ms", "-5"},
      {"audio_input_device", "3"},
      {"audio_input_device", "\"" + std::string(256, 'm') + "\""},
      {"audio_input_ranking", "\"mic\""},
      {"audio_input_ranking", "[\"a\", 1]"},
      {"provider_id", "\"\""},
      {"groq_model", "null"},
      {"polish_enabled", "\"yes\""},
      {"press_enter_after", "0"},
      {"audio_cap_rows", "0"},
      {"audio_cap_bytes", "-1"},
      {"cue_preset", "\"loud\""},
      {"cue_volume", "1.5"},
      {"cue_volume", "false"},
      {"cue_start_enabled", "null"},
      {"usage", "[]"},
      {"usage", "{\"words_this_week\": \"many\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.bad.substr(0, 20));
    // The valid cue_stop_enabled differs from its default, so its survival shows that one bad
    // value does not reset its neighbours.
    const auto root = nlohmann::ordered_json::parse("{\"" + c.key + "\": " + c.bad +
                                                    ", \"cue_stop_enabled\": false}");
    std::vector<std::string> reset;
    const Config config = config_from_json(root, &reset);
    // The report names the top-level key, so a bad words_this_week inside usage is listed as
    // "usage".
    EXPECT_EQ(reset, std::vector<std::string>{c.key});
    Config expected;
    expected.cue_stop_enabled = false;
    EXPECT_EQ(config, expected);
  }
}

TEST_F(ConfigFile, UnusableValuesAreLoggedByKeyNeverByValue) {
  write("{\"audio_input_device\": 12345678, \"retention_minutes\": 0, \"language\": \"en\"}");
  log::configure_logging(dir_ / "logs");
  const Config config = load_config(path(), NOW).config;
  // Logging is shut down before the file is read, so that the messages are in it by then.
  log::shutdown_logging();
  EXPECT_EQ(config.retention_minutes, 60);
  EXPECT_EQ(config.audio_input_device, std::nullopt);
  EXPECT_EQ(config.language, "en");
  const std::string log = read_bytes(dir_ / "logs" / "core.log");
  EXPECT_NE(log.find("config key 'retention_minutes' has an unusable value; its default is used"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("'audio_input_device'"), std::string::npos);
  // The key may be named in the log, but what the user had stored under it may not.
  EXPECT_EQ(log.find("12345678"), std::string::npos);
}

TEST_F(ConfigFile, EveryFieldRoundTripsThroughTheFile) {
  Config config;
  config.language = "en";
  config.ui_language = "ru";
  config.wizard_done = true;
  // Every action is listed because one left out would come back with its default and break the
  // comparison at the end.
  config.bindings = {{"ptt", {"f9"}},
                     {"toggle", {}},
                     {"paste_last", {"ctrl+alt+z"}},
                     {"copy_last", {"win+c"}},
                     {"window", {"ctrl+alt+b"}}};
  // 10080 is the highest retention accepted and 1000 the shortest hold; one step further, each is
  // reset to its default.
  config.retention_minutes = 10080;
  config.max_hold_ms = 1000;
  config.max_clip_ms = 5;
  config.audio_input_device = "Микрофон (USB Audio) \"2\"";
  config.audio_input_ranking = {"Микрофон", "Headset"};
  config.provider_id = "groq";
  config.groq_model = "whisper-large-v3";
  config.polish_enabled = true;
  config.press_enter_after = true;
  config.audio_cap_rows = 1;
  // This is 2^53 + 1, which a double cannot hold: passing through one would bring back
  // 9007199254740992.
  config.audio_cap_bytes = 9007199254740993;
  config.cue_preset = "chirp";
  config.cue_volume = 0.35;
  config.cue_start_enabled = false;
  config.cue_stop_enabled = false;
  config.usage = {{"words_this_week", 42}, {"dictations", 7}};
  save_config(path(), config);
  // The save sets this from f9 in the object itself, and without that the loaded copy would differ
  // from config below.
  EXPECT_EQ(config.ptt_code, 120);
  const std::string text = read_bytes(path());
  EXPECT_NE(text.find("\"audio_input_device\": \"Микрофон (USB Audio) \\\"2\\\"\""),
            std::string::npos)
      << "Cyrillic is written as itself";
  EXPECT_NE(text.find("\"cue_volume\": 0.35"), std::string::npos);
  EXPECT_NE(text.find("\"toggle\": [],"), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(load_config(path(), NOW).config, config);

  // An integer volume is a volume too, and is written back with its fraction.
  write("{\"cue_volume\": 0}");
  // JSON 0 is an integer, yet it has to be accepted for a field that holds a fraction.
  Config zero = load_config(path(), NOW).config;
  EXPECT_EQ(zero.cue_volume, 0.0);
  save_config(path(), zero);
  EXPECT_NE(read_bytes(path()).find("\"cue_volume\": 0.0,"), std::string::npos);
}

TEST_F(ConfigFile, SaveStagesBesideTheTargetUnderTheProcessId) {
  EXPECT_EQ(platform::atomic_temp_path(path()),
            path().parent_path() / ("config.json.tmp-" + std::to_string(getpid())));
  // A stale staging file from an interrupted save does not get in the way.
  std::filesystem::create_directories(path().parent_path());
  // The leftover carries this process's own id, so it has exactly the name the next save will use
  // and must be overwritten.
  write_bytes(platform::atomic_temp_path(path()), "half a file");
  Config config;
  save_config(path(), config);
  EXPECT_EQ(read_bytes(path()), DEFAULT_FILE);
  EXPECT_TRUE(others().empty());
}

TEST_F(ConfigFile, FailedSavesRaiseAndLeaveTheFileAsItWas) {
  // A folder that cannot exist: its parent is a regular file.
  write_bytes(dir_ / "blocker", "x");
  Config config;
  EXPECT_THROW(save_config(dir_ / "blocker" / "Sorrelvox" / "config.json", config),
               std::filesystem::filesystem_error);
  // Loading has to raise as well; returning defaults here would hide that nothing can be stored at
  // this place.
  EXPECT_THROW(load_config(dir_ / "blocker" / "config.json", NOW),
               std::filesystem::filesystem_error);

#ifndef _WIN32  // Windows has no per-process file size limit to stand in for a full disk
  // A full disk: the file size limit stops the write part-way.
  save_config(path(), config);
  Config bigger = config;
  // 2000 names of 100 characters make more than 200000 bytes, far over the 4096 allowed below, so
  // the write is sure to stop in the middle.
  bigger.audio_input_ranking.assign(2000, std::string(100, 'n'));
  // By default this signal ends the process when the limit is hit. Ignored, it lets the write fail
  // with an error that the save can report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Only the soft limit is lowered, because a process without privileges could not raise the hard
  // one again.
  rlimit tight = previous;
  tight.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  // The outcome is kept in a flag so that the limit and the signal are restored before anything is
  // checked or printed.
  bool raised = false;
  try {
    save_config(path(), bigger);
  } catch (const std::filesystem::filesystem_error&) {
    raised = true;
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_TRUE(raised);
  EXPECT_EQ(read_bytes(path()), DEFAULT_FILE);
  EXPECT_TRUE(others().empty()) << "the staging file is removed";
#endif
}

#ifdef _WIN32
TEST_F(ConfigFile, ReadOnlyFolderRefusesTheSave) {
  GTEST_SKIP() << "a read-only attribute on a Windows folder does not stop writes into it";
}
#else
// A user id no account has: root's writes ignore folder permissions, so a
// root test run tries the save as this user instead.
constexpr uid_t THROWAWAY_ID = 54321;

// These travel as the child's exit status, which is why they are small and not negative; -1 is
// left for a child that could not be started, waited for or did not exit normally.
enum ChildVerdict { REFUSED = 0, SAVED = 1, OTHER_FAILURE = 2, NOT_DROPPED = 3 };

// Forks; the child drops to the throwaway user and tries the save.
int save_as_throwaway_user(const std::filesystem::path& path, Config config) {
  const pid_t child = fork();
  if (child == 0) {
    // The order matters: once the user id is dropped, the process may no longer change its groups.
    // The last check makes sure that the drop took effect, as a save still done by root would
    // prove nothing.
    if (setgroups(0, nullptr) != 0 || setgid(THROWAWAY_ID) != 0 || setuid(THROWAWAY_ID) != 0 ||
        geteuid() != THROWAWAY_ID) {
      // _exit ends the child at once, without running the exit handlers or flushing the output
      // buffers it copied from the test process, and keeps it from going on with the tests.
      _exit(NOT_DROPPED);
    }
    try {
      save_config(path, config);
      _exit(SAVED);
    } catch (const std::filesystem::filesystem_error&) {
      _exit(REFUSED);
    } catch (...) {
      _exit(OTHER_FAILURE);
    }
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(ConfigFile, ReadOnlyFolderRefusesTheSave) {
  Config config;
  save_config(path(), config);
  const std::filesystem::path folder = path().parent_path();
  const bool root = geteuid() == 0;
  if (root) {
    // The throwaway user becomes owner of the whole path, so a refusal can come only from the
    // missing write permission and not from a folder it may not enter.
    for (const auto& p : {dir_.path(), folder, path()})
      ASSERT_EQ(chown(p.c_str(), THROWAWAY_ID, THROWAWAY_ID), 0) << p;
  }
  // Without write permission on the folder no staging file can be created in it, even though
  // config.json itself is still writable.
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  config.language = "en";
  if (root) {
    EXPECT_EQ(save_as_throwaway_user(path(), config), REFUSED);
  } else {
    EXPECT_THROW(save_config(path(), config), std::filesystem::filesystem_error);
  }
  // Permissions come back before the fixture goes, since its folder could not be emptied
  // otherwise.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_EQ(read_bytes(path()), DEFAULT_FILE);
}
#endif

TEST_F(ConfigFile, SavesFromTwoThreadsNeverMixTheirFiles) {
  Config english;
  english.language = "en";
  Config russian;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // The staging name is made from the path and the process id, so both threads use the same one.
  // Saves that overlapped could write into each other's file or rename it away.
  for (Config* config : {&english, &russian}) {
    threads.emplace_back([&, config] {
      // Each thread saves a copy, because save_config may write ptt_code into its argument.
      Config mine = *config;
      for (int i = 0; i < 20; ++i) {
        try {
          save_config(path(), mine);
        } catch (...) {
          // An exception that left the thread function would end the whole process, so failures
          // are counted and judged after the join.
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failures, 0);
  const Config final_config = load_config(path(), NOW).config;
  // Either thread may finish last. What counts is that the file is wholly one of the two.
  EXPECT_TRUE(final_config == english || final_config == russian);
  EXPECT_TRUE(others().empty());
}

}  // namespace
}  // namespace sorrelvox
