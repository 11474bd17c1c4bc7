/*
 * Checks how the program registers itself to start at login, from the pure matching rules up to
 * two complete back ends, without touching the real registry, scheduler or autostart folder. The
 * registry back end reads and writes MemoryRegistry and reaches FakeScheduler through a
 * TaskScheduler, so a test changes a fake, asks for the state and compares the AutostartState it
 * gets back. The desktop entry back end works on a real file inside a temporary folder. Both share
 * one pattern: a switching call returns the state afterwards, and the tests check both that return
 * value and what was actually stored.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "core/autostart/autostart_rules.h"
#include "core/autostart/desktop_entry.h"
#include "core/autostart/desktop_entry_autostart.h"
#include "core/autostart/run_key_autostart.h"
#include "support/common/temp_dir.h"
#include "support/log/capture.h"

namespace sorrelvox {
namespace {

TEST(AutostartRules, StartupApprovedVeto) {
  struct Case {
    std::optional<std::vector<std::uint8_t>> blob;
    bool vetoed;
  };
  // The first byte decides, and an odd value means vetoed: 3, 7 and 1 veto, while 2, 6 and 0 do
  // not. An empty blob and an absent value both count as no veto.
  const Case cases[] = {
      {std::vector<std::uint8_t>{3, 0, 0}, true}, {std::vector<std::uint8_t>{7}, true},
      {std::vector<std::uint8_t>{1}, true},       {std::vector<std::uint8_t>{2, 0}, false},
      {std::vector<std::uint8_t>{6}, false},      {std::vector<std::uint8_t>{0}, false},
      {std::vector<std::uint8_t>{}, false},       {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The span borrows the bytes held in c.blob, which outlives the call. An empty blob becomes a
    // present span of size zero, so it stays a different input from nullopt.
    const auto span = c.blob ? std::optional<std::span<const std::uint8_t>>(*c.blob) : std::nullopt;
    // The failure text shows the deciding byte. The emptiness check keeps [0] off a vector without
    // elements, and -1 stands for both the empty and the absent case.
    EXPECT_EQ(is_disabled_by_windows(span), c.vetoed)
        << (c.blob && !c.blob->empty() ? int((*c.blob)[0]) : -1);
  }
}

TEST(AutostartRules, CommandsMatchTheExecutableLoosely) {
  const std::string exe = R"(C:\Program Files\Sorrelvox\sorrelvox.exe)";
  EXPECT_TRUE(command_matches(quote_command(exe), exe));
  // Outer blanks, the quotes and letter case must all be ignored here, since a value in the
  // registry may have been written by hand.
  EXPECT_TRUE(command_matches(R"(  "c:\program files\SORRELVOX\Sorrelvox.EXE"  )", exe));
  // Case folding has to cover Cyrillic letters too; lowering ASCII letters alone would leave these
  // two paths different.
  EXPECT_TRUE(command_matches("C:\\ПАПКА\\s.exe", "c:\\папка\\s.exe"));
  EXPECT_FALSE(command_matches(R"("C:\Other\sorrelvox.exe")", exe));
  // Equality is not enough: an empty command matches nothing, not even an equally empty path.
  EXPECT_FALSE(command_matches("", ""));
  EXPECT_FALSE(has_command(" \t "));
  EXPECT_TRUE(has_command(" x "));
}

TEST(AutostartRules, PrincipalAccount) {
  std::map<std::string, std::string> env;
  // The lambda holds env by reference, so the assignments further down are visible to it without
  // building it again.
  const auto lookup = [&](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  // The account name gains a prefix as variables appear: none gives the bare user, COMPUTERNAME
  // gives PC\ann, and USERDOMAIN wins once both are set.
  EXPECT_EQ(principal_account(lookup, "ann"), "ann");
  env["COMPUTERNAME"] = "PC";
  EXPECT_EQ(principal_account(lookup, "ann"), "PC\\ann");
  env["USERDOMAIN"] = "CORP";
  EXPECT_EQ(principal_account(lookup, "ann"), "CORP\\ann");
}

TEST(AutostartState, DerivedValuesAndWireForm) {
  AutostartState both{true, true, true, true, true, true};
  EXPECT_EQ(both.mode(), AutostartMode::ELEVATED);
  EXPECT_TRUE(both.both_registered());
  EXPECT_TRUE(both.enabled());  // the task decides, the veto does not cover it
  const auto wire = as_wire(both);
  EXPECT_EQ(wire.at("mode"), "elevated");
  EXPECT_EQ(wire.at("both_registered"), true);
  // Pins the number of keys, so adding or dropping one in the wire form fails here until the test
  // is changed along with it.
  EXPECT_EQ(wire.size(), 9u);

  // The first four flags are the same as above and only the last two differ. Without a task the
  // mode falls back to USER, and the veto now does switch enabled() off.
  AutostartState vetoed{true, true, true, true, false, false};
  EXPECT_EQ(vetoed.mode(), AutostartMode::USER);
  EXPECT_FALSE(vetoed.enabled());
  EXPECT_EQ(AutostartState{}.mode(), AutostartMode::OFF);
  EXPECT_EQ(autostart_mode_from_string("user"), AutostartMode::USER);
  // An unknown word gives no mode at all rather than falling back to one such as OFF.
  EXPECT_EQ(autostart_mode_from_string("on"), std::nullopt);
}

// The user's hive in memory.
class MemoryRegistry final : public platform::UserRegistry {
 public:
  // Text and binary values live in separate maps, each keyed by the pair of registry key and value
  // name. Tests fill and inspect the maps directly, going around the interface.
  std::map<std::pair<std::string, std::string>, std::string> strings;
  std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> blobs;
  // Only write_string looks at this flag; reads and deletions keep working while it is set.
  bool fail_writes = false;

  std::optional<std::string> read_string(std::string_view key, std::string_view name) override {
    const auto it = strings.find({std::string(key), std::string(name)});
    return it == strings.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::vector<std::uint8_t>> read_binary(std::string_view key,
                                                       std::string_view name) override {
    const auto it = blobs.find({std::string(key), std::string(name)});
    return it == blobs.end() ? std::nullopt : std::optional(it->second);
  }
  platform::RegistryResult write_string(std::string_view key, std::string_view name,
                                        std::string_view value) override {
    // The check comes before the assignment, so a failed write leaves the earlier value in place.
    if (fail_writes) return platform::RegistryResult::FAILED;
    strings[{std::string(key), std::string(name)}] = std::string(value);
    return platform::RegistryResult::OK;
  }
  platform::RegistryResult delete_value(std::string_view key, std::string_view name) override {
    const std::pair<std::string, std::string> id{std::string(key), std::string(name)};
    // Adding the two counts makes both erasures run; joining them with || would skip the blob
    // whenever a string had been removed. The result is MISSING only if neither map held the pair.
    const bool had = strings.erase(id) + blobs.erase(id) > 0;
    return had ? platform::RegistryResult::OK : platform::RegistryResult::MISSING;
  }
};

// A scheduler holding at most one task, as schtasks.exe would report it.
struct FakeScheduler {
  // No value means no task is registered; otherwise this is the command the task starts.
  std::optional<std::string> task_exe;
  bool task_enabled = true;
  bool allow_create = true;

  // The returned function keeps a pointer to this object, so the fake must stay in place for as
  // long as the runner is used. It reads the fields at each call, which lets a test change them
  // after the autostart object was built.
  TaskRunner runner() {
    return [this](const std::vector<std::string>& args) -> ToolResult {
      // Element 0 is the program name, so the verb is element 1; at() throws if the list is
      // shorter than that.
      const std::string& verb = args.at(1);
      if (verb == "/Query") {
        if (!task_exe) return {1, "ERROR: not found"};
        std::string xml = task_xml(*task_exe, "me");
        if (!task_enabled) {
          // 23 is the length of the text being replaced: 9 for the opening tag, 4 for the word and
          // 10 for the closing tag. If the builder stopped writing that element, find would return
          // npos and replace would throw, so the mismatch cannot pass unnoticed.
          xml.replace(xml.find("<Enabled>true</Enabled>"), 23, "<Enabled>false</Enabled>");
        }
        return {0, xml};
      }
      if (verb == "/Create") {
        if (!allow_create) return {1, "ERROR: Access is denied."};
        // The document passed to the tool is not read. The path is fixed and equals the default of
        // make(), so a task created in these tests matches the current program.
        task_exe = "C:\\Apps\\sorrelvox.exe";
        return {0, "SUCCESS"};
      }
      if (verb == "/Delete") {
        // Deleting succeeds whether or not a task was there.
        task_exe.reset();
        return {0, "SUCCESS"};
      }
      return {1, ""};
    };
  }
};

class RunKeyAutostartTest : public ::testing::Test {
 protected:
  // Tests go on changing registry and scheduler after this call and expect the object to notice,
  // so both are fixture members that outlive it. Passing nullopt stands for a run without an
  // installed program.
  RunKeyAutostart make(std::optional<std::string> exe = "C:\\Apps\\sorrelvox.exe") {
    return RunKeyAutostart(registry, TaskScheduler(scheduler.runner(), temp.path()), std::move(exe),
                           "PC\\me");
  }
  std::optional<std::string> run_value() { return registry.read_string(RUN_KEY, VALUE_NAME); }
  // The leading 3 is odd, which the veto rule reads as disabled.
  void veto() { registry.blobs[{std::string(APPROVED_KEY), "Sorrelvox"}] = {3, 0, 0, 0}; }

  test::TempDir temp;
  MemoryRegistry registry;
  FakeScheduler scheduler;
};

TEST_F(RunKeyAutostartTest, ReadsTheValueTheVetoAndTheTask) {
  auto autostart = make();
  EXPECT_EQ(autostart.state(), (AutostartState{true, false, false, false, false, false}));
  // The value exists but holds only blanks, so it must not count as a registration.
  registry.strings[{std::string(RUN_KEY), "Sorrelvox"}] = "  \t";
  EXPECT_FALSE(autostart.state().registered);
  registry.strings[{std::string(RUN_KEY), "Sorrelvox"}] = R"( "c:\apps\SORRELVOX.exe" )";
  veto();
  auto state = autostart.state();
  EXPECT_TRUE(state.registered);
  EXPECT_TRUE(state.matches_current_exe);
  EXPECT_TRUE(state.disabled_by_windows);
  EXPECT_FALSE(state.enabled());

  // The task is added while the vetoed value is still there, so both registrations exist and each
  // answer below shows which of them wins.
  scheduler.task_exe = "C:\\Elsewhere\\sorrelvox.exe";
  state = autostart.state();
  EXPECT_EQ(state.mode(), AutostartMode::ELEVATED);
  EXPECT_TRUE(state.both_registered());
  EXPECT_TRUE(state.enabled());             // the task, not the vetoed value
  EXPECT_FALSE(state.matches_current_exe);  // the task's command decides
  scheduler.task_enabled = false;
  EXPECT_FALSE(autostart.state().enabled());
}

TEST_F(RunKeyAutostartTest, TurningOnWritesTheQuotedPathAndClearsTheVeto) {
  auto autostart = make();
  veto();
  scheduler.task_exe = "C:\\Apps\\sorrelvox.exe";  // the double start gets repaired
  const AutostartState state = autostart.set_enabled(true);
  // The quotes are written even though this path has no space, so the stored form does not depend
  // on the path.
  EXPECT_EQ(run_value(), "\"C:\\Apps\\sorrelvox.exe\"");
  EXPECT_TRUE(state.enabled());
  EXPECT_EQ(state.mode(), AutostartMode::USER);
  EXPECT_FALSE(state.disabled_by_windows);
  EXPECT_FALSE(scheduler.task_exe);
}

TEST_F(RunKeyAutostartTest, TurningOffRemovesBothValuesAndTheTask) {
  auto autostart = make();
  autostart.set_enabled(true);
  veto();
  scheduler.task_exe = "C:\\Apps\\sorrelvox.exe";
  const AutostartState state = autostart.set_enabled(false);
  EXPECT_EQ(state, (AutostartState{true, false, false, false, false, false}));
  // Empty maps prove that the values were deleted and not merely blanked. The veto has to go as
  // well, or it would still be there at the next registration.
  EXPECT_TRUE(registry.strings.empty());
  EXPECT_TRUE(registry.blobs.empty());
}

TEST_F(RunKeyAutostartTest, ElevatedReplacesTheValueOnlyWhenTheTaskWasCreated) {
  auto autostart = make();
  autostart.set_enabled(true);
  // The task is tried first and the run value goes only after success. With creation refused, the
  // user therefore keeps the ordinary autostart instead of ending up with none.
  scheduler.allow_create = false;
  AutostartState state = autostart.set_mode(AutostartMode::ELEVATED);
  EXPECT_EQ(state.mode(), AutostartMode::USER);
  EXPECT_TRUE(run_value());
  scheduler.allow_create = true;
  state = autostart.set_mode(AutostartMode::ELEVATED);
  EXPECT_EQ(state.mode(), AutostartMode::ELEVATED);
  EXPECT_FALSE(state.both_registered());
  // Once the task exists the value must be gone, otherwise the program would be started twice at
  // login.
  EXPECT_FALSE(run_value());
}

TEST_F(RunKeyAutostartTest, ARegistryFailureIsLoggedAndTheStateTellsTheTruth) {
  log::ScopedCapture capture(log::Level::INFO);
  auto autostart = make();
  registry.fail_writes = true;
  // The returned state is what the registry holds after the failed write, not what was asked for.
  EXPECT_FALSE(autostart.set_enabled(true).enabled());
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"could not switch autostart to user"});
}

TEST_F(RunKeyAutostartTest, ADevelopmentRunWritesNothing) {
  // Without a program path there is nothing to register, so switching on changes nothing and
  // reports available as false.
  auto autostart = make(std::nullopt);
  const AutostartState state = autostart.set_enabled(true);
  EXPECT_FALSE(state.available);
  EXPECT_FALSE(state.registered);
  EXPECT_TRUE(registry.strings.empty());
}

TEST(DesktopEntry, ExecQuotingSurvivesAwkwardPaths) {
  // The second path holds a space, a dollar sign, backticks, quotes and a backslash. Writing it
  // and reading it back must give the same text.
  for (const std::string exe : {"/usr/bin/sorrelvox", "/home/a b/$HOME/`x`/\"q\"/back\\slash/s"}) {
    const DesktopEntryFacts facts = read_autostart_entry(autostart_entry(exe));
    EXPECT_EQ(facts.command, exe);
    EXPECT_FALSE(facts.vetoed);
  }
  EXPECT_EQ(exec_value("/a b/s"), "\"/a b/s\"");
  // Two layers of escaping meet here. Quoting the argument puts a backslash before the dollar
  // sign, and the string escaping of desktop files doubles that backslash, so two of them end up
  // in the file.
  EXPECT_EQ(exec_value("/a$b"), "\"/a\\\\$b\"");
}

TEST(DesktopEntry, TheDesktopsVetoes) {
  struct Case {
    std::string text;
    bool vetoed;
  };
  // Either key can veto, and the value may be capitalised. The last two cases show that Hidden
  // counts only as a real key of the main group, not in another group or in a comment.
  const Case cases[] = {
      {"[Desktop Entry]\nExec=s\nHidden=true\n", true},
      {"[Desktop Entry]\nExec=s\nHidden=True\n", true},
      {"[Desktop Entry]\nExec=s\nX-GNOME-Autostart-enabled=false\n", true},
      {"[Desktop Entry]\nExec=s\nHidden=false\nX-GNOME-Autostart-enabled=true\n", false},
      {"[Desktop Entry]\nExec=s\n[Desktop Action x]\nHidden=true\n", false},
      {"# Hidden=true\n[Desktop Entry]\nExec=s\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_autostart_entry(c.text).vetoed, c.vetoed) << c.text;
  // A blank Exec gives no command, and arguments after the program are dropped, so only the path
  // is left to compare.
  EXPECT_EQ(read_autostart_entry("[Desktop Entry]\nExec=  \n").command, std::nullopt);
  EXPECT_EQ(read_autostart_entry("[Desktop Entry]\nExec=/bin/s --flag\n").command, "/bin/s");
}

class DesktopEntryAutostartTest : public ::testing::Test {
 protected:
  // The fixture does not create this folder, which lets a test check that nothing brought it into
  // being.
  std::filesystem::path folder() const { return temp.path() / "autostart"; }
  void write_entry(const std::string& text) {
    // An output stream does not create missing folders, so this has to come first.
    std::filesystem::create_directories(folder());
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the test reads it.
    std::ofstream(folder() / "sorrelvox.desktop") << text;
  }
  test::TempDir temp;
  // The space in the folder name makes every comparison with this path depend on correct quoting.
  const std::filesystem::path exe = "/opt/Sorrelvox Apps/sorrelvox";
};

TEST_F(DesktopEntryAutostartTest, SwitchingOnAndOff) {
  DesktopEntryAutostart autostart(folder(), exe);
  EXPECT_EQ(autostart.state(), (AutostartState{true, false, false, false, false, false}));
  AutostartState state = autostart.set_enabled(true);
  EXPECT_TRUE(std::filesystem::exists(folder() / "sorrelvox.desktop"));
  EXPECT_TRUE(state.enabled());
  EXPECT_TRUE(state.matches_current_exe);
  EXPECT_EQ(as_wire(state).at("mode"), "user");
  state = autostart.set_enabled(false);
  EXPECT_FALSE(std::filesystem::exists(folder() / "sorrelvox.desktop"));
  EXPECT_FALSE(state.enabled());
  EXPECT_FALSE(autostart.set_enabled(false).registered);  // nothing to remove is fine
}

TEST_F(DesktopEntryAutostartTest, AVetoReadsAsOffUntilTheUserTurnsItOnAgain) {
  // The extra line is appended to an otherwise valid entry, so the veto alone is what turns it
  // off. It is reported through the same disabled_by_windows flag as the registry veto.
  write_entry(autostart_entry(exe.string()) + "Hidden=true\n");
  DesktopEntryAutostart autostart(folder(), exe);
  AutostartState state = autostart.state();
  EXPECT_TRUE(state.registered);
  EXPECT_TRUE(state.disabled_by_windows);
  EXPECT_FALSE(state.enabled());
  // Switching on must replace the vetoed entry; leaving the existing file alone because it is
  // already registered would keep Hidden=true.
  state = autostart.set_enabled(true);
  EXPECT_FALSE(state.disabled_by_windows);
  EXPECT_TRUE(state.enabled());
}

TEST_F(DesktopEntryAutostartTest, AnEntryForAnotherProgramPathDoesNotMatch) {
  write_entry("[Desktop Entry]\nExec=/usr/bin/sorrelvox\n");
  DesktopEntryAutostart autostart(folder(), exe);
  EXPECT_TRUE(autostart.state().registered);
  EXPECT_FALSE(autostart.state().matches_current_exe);
}

TEST_F(DesktopEntryAutostartTest, WithoutAnExecutableNothingIsWritten) {
  DesktopEntryAutostart autostart(folder(), std::nullopt);
  EXPECT_FALSE(autostart.set_enabled(true).available);
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

}  // namespace
}  // namespace sorrelvox
