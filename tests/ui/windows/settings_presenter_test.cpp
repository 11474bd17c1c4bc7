/*
 * Tests the settings window's logic against a view of plain values and a core that answers only
 * when told to. Starting the presenter sends four requests, and the config reply fills most of the
 * controls. A change by the user goes out as a request, and the controls are filled again from the
 * core's stored answer rather than from what was asked. Refusals end as a line in the status
 * field. Several tests leave requests unanswered on purpose, so the presenter goes on working from
 * the last state the core confirmed.
 */
#include "ui/windows/settings_presenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n/translate.h"
#include "ui/support/fake_core.h"

namespace sorrelvox::ui {
namespace {

using test::FakeCore;
using test::FakePill;
using ::testing::ElementsAre;

// The widgets as plain values; the modal dialogs answer what the test set.
class FakeSettingsView final : public SettingsView {
 public:
  void set_status(const std::string& text) override { status = text; }
  void set_autostart(bool c, bool e) override {
    autostart_checked = c;
    autostart_enabled = e;
  }
  void set_autostart_hint(const std::string& text) override { autostart_hint = text; }
  void set_ui_language(int index) override { ui_language = index; }
  void show_bindings(const std::vector<BindingBlock>& b) override { blocks = b; }
  void set_devices(const std::vector<std::string>& e, int s) override {
    device_entries = e;
    device_selection = s;
  }
  void set_mic_test_enabled(bool e) override { mic_test_enabled = e; }
  void set_preset(int index) override { preset = index; }
  void set_volume(int percent) override { volume = percent; }
  void set_volume_text(const std::string& text) override { volume_text = text; }
  void set_cue_checks(bool s, bool t) override {
    cue_start = s;
    cue_stop = t;
  }
  // The flags are kept in argument order; the first two follow the start and stop cue checkboxes.
  void set_preview_enabled(bool s, bool t, bool c) override { previews = {s, t, c}; }
  void set_language(int index) override { language = index; }
  void set_key_badge(const std::string& text) override { key_badge = text; }
  void set_polish(bool c) override { polish = c; }
  void set_model(const std::string& text) override { model = text; }
  void show_rules(const std::vector<RuleItem>& items) override { rules = items; }
  std::optional<std::size_t> selected_rule() const override { return selected; }
  // Records what the dialog was opened with and returns at once; an empty rule_answer plays the
  // user cancelling.
  std::optional<Rule> ask_rule(const std::optional<Rule>& given) override {
    asked_with = given;
    return rule_answer;
  }
  // Stands for a whole capture dialog, already closed when this returns; the result is its error
  // code, or nothing.
  std::optional<std::string> run_capture(const std::string& action,
                                         std::optional<int> slot) override {
    captures.push_back({action, slot});
    return capture_error;
  }
  void run_key_dialog() override { ++key_dialogs; }
  bool confirm_clear() override { return clear_confirmed; }
  void open_logs_folder() override { ++logs_opened; }
  void open_wizard() override { ++wizards_opened; }

  std::string status, autostart_hint, volume_text, key_badge, model;
  bool autostart_checked = false, autostart_enabled = false, mic_test_enabled = true;
  bool cue_start = true, cue_stop = true, polish = false;
  // -1 is neither a list index nor a percentage in range, so a control that was never filled can
  // be told from one set to its first entry.
  int ui_language = -1, device_selection = -1, preset = -1, volume = -1, language = -1;
  std::vector<BindingBlock> blocks;
  std::vector<std::string> device_entries;
  std::vector<bool> previews;
  std::vector<RuleItem> rules;
  std::optional<std::size_t> selected;
  std::optional<Rule> rule_answer;
  // The outer optional tells whether the dialog was opened at all, the inner one whether it was
  // given a rule to edit.
  std::optional<std::optional<Rule>> asked_with;
  std::optional<std::string> capture_error;
  std::vector<std::pair<std::string, std::optional<int>>> captures;
  int key_dialogs = 0, logs_opened = 0, wizards_opened = 0;
  bool clear_confirmed = false;
};

// A complete config as the core would send it. Tests change or erase single keys in their own
// copy, so each test shows just what it depends on.
Message default_config() {
  return {{"language", "ru"},
          {"ui_language", "auto"},
          {"wizard_done", true},
          {"bindings",
           {{"ptt", {"ctrl+alt+d", "mouse4"}},
            {"toggle", {"ctrl+alt+t"}},
            {"paste_last", {"ctrl+alt+z"}},
            {"copy_last", {"ctrl+alt+x"}},
            {"window", {"ctrl+alt+b"}}}},
          {"audio_input_device", nullptr},
          {"groq_model", "whisper-large-v3-turbo"},
          {"polish_enabled", false},
          {"cue_preset", "classic"},
          {"cue_volume", 0.8},
          {"cue_start_enabled", true},
          {"cue_stop_enabled", true},
          {"has_groq_key", false},
          {"ui_language_effective", "ru"}};
}

// The start in the constructor uses up ids 1 to 4, so the first request a test causes has id 5.
// The presenter is declared last and reset first, because it works on the controller and the view.
class SettingsPresenterTest : public ::testing::Test {
 protected:
  SettingsPresenterTest() {
    i18n::set_language("en");
    core.attach(controller);
    presenter = std::make_unique<SettingsPresenter>(controller, view);
    presenter->start();
  }
  ~SettingsPresenterTest() override {
    presenter.reset();
    i18n::set_language("ru");
  }

  // Picks the newest request of a type and needs at least one to exist. When several are open, the
  // older ones stay unanswered.
  Message last(const std::string& type) { return *core.last_of_type(type); }
  void answer_config(const Message& config) {
    core.answer(last("get_config"), {{"config", config}});
  }
  std::vector<std::string> types_sent() {
    std::vector<std::string> types;
    for (const auto& m : core.sent)
      types.push_back(m.value("type", ""));
    return types;
  }

  FakePill pill;
  UiController controller{pill, 1};
  FakeCore core;
  FakeSettingsView view;
  std::unique_ptr<SettingsPresenter> presenter;
};

// Indexes follow the order of the choices in the window: "en" is 1 among the dictation languages
// but 2 for the interface, where "auto" takes the first place.
TEST_F(SettingsPresenterTest, RefreshAsksInOrderAndFillsEveryPageFromTheConfig) {
  EXPECT_THAT(types_sent(),
              ElementsAre("get_config", "dictionary_get", "autostart_get", "audio_devices"));
  Message config = default_config();
  config["language"] = "en";
  config["ui_language"] = "en";
  config["cue_preset"] = "deep";
  config["polish_enabled"] = true;
  config["has_groq_key"] = true;
  config["cue_stop_enabled"] = false;
  config.erase("cue_start_enabled");  // absent counts as checked
  answer_config(config);
  EXPECT_EQ(view.language, 1);
  EXPECT_EQ(view.ui_language, 2);
  EXPECT_EQ(view.preset, 3);
  EXPECT_TRUE(view.polish);
  EXPECT_EQ(view.model, "whisper-large-v3-turbo");
  EXPECT_EQ(view.key_badge, "Saved");
  EXPECT_EQ(view.volume, 80);
  EXPECT_EQ(view.volume_text, "80%");
  EXPECT_TRUE(view.cue_start);
  EXPECT_FALSE(view.cue_stop);
  // The previews mirror the cue settings: start counts as on because its key is absent, stop is
  // off.
  EXPECT_THAT(view.previews, ElementsAre(true, false, true));
  ASSERT_EQ(view.blocks.size(), 5u);
  EXPECT_EQ(view.blocks[0].title, "Dictation (hold to talk)");
  EXPECT_THAT(view.blocks[0].labels, ElementsAre("Ctrl + Alt + D", "Mouse 4"));

  // Unknown codes and absent values fall back to the first entries.
  config["language"] = "de";
  config["ui_language"] = 7;
  config["cue_preset"] = "loud";
  config.erase("groq_model");
  config["has_groq_key"] = false;
  // That request was answered above, so this second reply finds nobody waiting. Only the refresh
  // below sends a new get_config for the changed config to answer.
  core.answer(last("get_config"), {{"config", config}});  // the same id is gone
  presenter->refresh();
  answer_config(config);
  EXPECT_EQ(view.language, 0);
  EXPECT_EQ(view.ui_language, 0);
  EXPECT_EQ(view.preset, 0);
  EXPECT_EQ(view.model, "—");
  EXPECT_EQ(view.key_badge, "Not saved");
}

// Halves go to the even neighbour: 0.125 is 12.5 and gives 12, while 0.375 is 37.5 and gives 38.
// Numbers outside 0 to 1 are clamped to the slider's ends, and a value that is not a number, a
// boolean included, counts as full volume.
TEST_F(SettingsPresenterTest, VolumeRoundsHalvesToEvenAndKeepsWithinTheSlider) {
  struct Case {
    Message value;
    int percent;
  };
  const std::vector<Case> cases = {{0.35, 35}, {0.125, 12},  {0.375, 38},    {0.0, 0},
                                   {1.0, 100}, {1, 100},     {0, 0},         {1.7, 100},
                                   {-0.2, 0},  {"0.5", 100}, {nullptr, 100}, {true, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(volume_percent(c.value), c.percent) << c.value.dump();
  }
}

// A patch names only the changed key, so it cannot overwrite another setting with a stale value.
// None of the patches is answered here, which shows that the controls do not wait for one another.
TEST_F(SettingsPresenterTest, EachControlSendsAPatchOfExactlyOneKey) {
  answer_config(default_config());
  core.answer(last("audio_devices"), {{"inputs", {"USB mic", "Headset"}}});
  presenter->on_language(1);
  presenter->on_preset(4);
  presenter->on_polish(true);
  presenter->on_cue_start(false);
  presenter->on_cue_stop(false);
  // Entry 0 is the system default, so index 2 is the second input, "Headset", and index 0 is sent
  // as null.
  presenter->on_device(2);
  presenter->on_device(0);
  // Dragging only updates the text; one patch goes out on release, with the released value of 35
  // and not the last moved one of 36.
  presenter->on_volume_moved(35);
  presenter->on_volume_moved(36);
  EXPECT_EQ(view.volume_text, "36%");
  presenter->on_volume_released(35);
  std::vector<std::string> patches;
  for (const auto& m : core.of_type("set_config")) {
    ASSERT_EQ(m["patch"].size(), 1u) << m.dump();
    patches.push_back(m["patch"].dump());
  }
  EXPECT_THAT(patches,
              ElementsAre(R"({"language":"en"})", R"({"cue_preset":"chirp"})",
                          R"({"polish_enabled":true})", R"({"cue_start_enabled":false})",
                          R"({"cue_stop_enabled":false})", R"({"audio_input_device":"Headset"})",
                          R"({"audio_input_device":null})", R"({"cue_volume":0.35})"));
  // A silenced cue's preview greys out at once, before the core answers.
  EXPECT_THAT(view.previews, ElementsAre(false, false, true));
  // Out-of-range choice indexes send nothing.
  const auto before = core.sent.size();
  // These are past the ends of their lists: the interface language has three entries, and the
  // devices are the default and two inputs.
  presenter->on_language(5);
  presenter->on_preset(-1);
  presenter->on_ui_language(3);
  presenter->on_device(9);
  EXPECT_EQ(core.sent.size(), before);
}

// The presenter's config changes only with the core's answer, so after the refusal it still says
// "classic" although another preset was picked.
TEST_F(SettingsPresenterTest, ARefusedPatchKeepsTheControlsAndSaysSo) {
  answer_config(default_config());
  presenter->on_preset(2);
  core.fail(last("set_config"), "bad_patch");
  EXPECT_EQ(view.status, "The core rejected the change");
  EXPECT_EQ(presenter->config()["cue_preset"], "classic");
  // An accepted change refills from the core's answer.
  presenter->on_preset(2);
  Message stored = default_config();
  stored["cue_preset"] = "bright";
  core.answer(last("set_config"), {{"config", stored}});
  // The 2 comes from the stored "bright" in the answer, after the first fill had set 0 for
  // "classic".
  EXPECT_EQ(view.preset, 2);
}

// A saved device that the core does not list is added as the last entry, so the user sees what is
// chosen and a refresh does not silently switch to another microphone.
TEST_F(SettingsPresenterTest, AnUnpluggedDeviceStaysChosenAndVisibleAsUnavailable) {
  Message config = default_config();
  config["audio_input_device"] = "Old USB";
  answer_config(config);
  core.answer(last("audio_devices"), {{"inputs", {"Built-in", "Headset"}}});
  EXPECT_THAT(view.device_entries,
              ElementsAre("System default", "Built-in", "Headset", "Old USB — unavailable"));
  EXPECT_EQ(view.device_selection, 3);
  // Choosing the system default sends null; choosing it again keeps it.
  presenter->on_device(3);
  // The patch carries the plain device name, without the "unavailable" wording of its label.
  EXPECT_EQ(last("set_config")["patch"]["audio_input_device"], "Old USB");
  presenter->on_device(0);
  EXPECT_TRUE(last("set_config")["patch"]["audio_input_device"].is_null());

  // Plugged back in, the push makes it an ordinary entry.
  core.push({{"type", "device_list_changed"}, {"inputs", {"Built-in", "Old USB", 3}}});
  EXPECT_THAT(view.device_entries, ElementsAre("System default", "Built-in", "Old USB"));
  // The null patch was never answered, so the config still names "Old USB", which is now entry 2.
  // The number among the pushed inputs is skipped, as only texts can be device names.
  EXPECT_EQ(view.device_selection, 2);
  // A failed devices reply leaves the list alone.
  presenter->refresh();
  core.fail(last("audio_devices"), "unavailable");
  EXPECT_EQ(view.device_entries.size(), 3u);
}

// The devices seat holds one owner at a time. An older presenter may be destroyed after a newer
// one has started, so giving up the seat must first check whose it is.
TEST_F(SettingsPresenterTest, ClosingGivesUpTheDevicesSeatOnlyWhereStillItsOwn) {
  EXPECT_TRUE(controller.on_devices.taken());
  presenter->on_close();
  EXPECT_FALSE(controller.on_devices.taken());
  // A newer window's seat survives an older one's close.
  auto newer = std::make_unique<SettingsPresenter>(controller, view);
  newer->start();
  presenter.reset();
  EXPECT_TRUE(controller.on_devices.taken());
}

// Four combinations are the most an action can hold: "toggle" with f1 to f4 can lose one but not
// gain one. An empty list is a valid state, and there adding stays possible.
TEST_F(SettingsPresenterTest, BindingBlocksFollowTheLimits) {
  Message config = default_config();
  config["bindings"]["ptt"] = {"ctrl+alt+d"};
  config["bindings"]["toggle"] = {"f1", "f2", "f3", "f4"};
  config["bindings"]["paste_last"] = Message::array();
  config["bindings"]["copy_last"] = {"nonsense+", 12, "mouse5"};
  answer_config(config);
  ASSERT_EQ(view.blocks.size(), 5u);
  EXPECT_EQ(view.blocks[0],
            (BindingBlock{"ptt", "Dictation (hold to talk)", {"Ctrl + Alt + D"}, false, true}));
  EXPECT_FALSE(view.blocks[1].add_enabled);
  EXPECT_TRUE(view.blocks[1].remove_enabled);
  EXPECT_TRUE(view.blocks[2].labels.empty());
  EXPECT_TRUE(view.blocks[2].add_enabled);
  // Only texts count; an unreadable text is shown as it is.
  EXPECT_THAT(view.blocks[3].labels, ElementsAre("nonsense+", "Mouse 5"));
}

// The core has no request for removing one slot, so the presenter sends the action's whole
// remaining list: "ptt" without slot 1 keeps only ctrl+alt+d.
TEST_F(SettingsPresenterTest, RemoveSendsTheListWithoutThatSlotAndShowsARefusal) {
  answer_config(default_config());
  presenter->on_binding_remove("ptt", 1);
  EXPECT_EQ(last("set_bindings").dump(),
            R"({"type":"set_bindings","action":"ptt","bindings":["ctrl+alt+d"],"id":5})");
  core.fail(last("set_bindings"), "empty");
  // The "empty" code gets a line of its own instead of the general refusal.
  EXPECT_EQ(view.status, "Dictation must keep at least one combination");

  // Unlike dictation, other actions may end up with no combination; the block empties once the
  // core's stored config comes back.
  presenter->on_binding_remove("window", 0);  // the last one: an empty list
  EXPECT_EQ(last("set_bindings")["bindings"], Message::array());
  Message stored = default_config();
  stored["bindings"]["window"] = Message::array();
  core.answer(last("set_bindings"), {{"config", stored}});
  EXPECT_TRUE(view.blocks[4].labels.empty());

  const auto before = core.sent.size();
  // "toggle" has a single combination, so slot 0 is the only one that exists.
  presenter->on_binding_remove("toggle", 1);  // no such slot
  presenter->on_binding_remove("toggle", -1);
  EXPECT_EQ(core.sent.size(), before);
}

// Changing passes the slot to replace, adding passes none. The core stores a captured hotkey by
// itself, so the window learns of it only by asking again.
TEST_F(SettingsPresenterTest, CaptureShowsItsErrorAndRefreshesWhateverTheOutcome) {
  view.capture_error = "reserved";
  presenter->on_binding_change("toggle", 0);
  presenter->on_binding_add("window");
  EXPECT_EQ(view.status, "Windows takes this combination for itself");
  ASSERT_EQ(view.captures.size(), 2u);
  EXPECT_EQ(view.captures[0], (std::pair<std::string, std::optional<int>>{"toggle", 0}));
  EXPECT_EQ(view.captures[1].second, std::nullopt);
  // One request from the start and one after each of the two captures, although both ended in an
  // error.
  EXPECT_EQ(core.of_type("get_config").size(), 3u);
  EXPECT_EQ(core.of_type("audio_devices").size(), 3u);
}

// The tick follows "enabled" and whether the box can be used follows "available". The third case
// sets both obstacles, and being unavailable wins the hint.
TEST_F(SettingsPresenterTest, AutostartReplyPicksTheCheckboxAndTheHint) {
  struct Case {
    Message state;
    bool checked, enabled;
    std::string hint;
  };
  const std::vector<Case> cases = {
      {{{"enabled", true}, {"available", true}, {"disabled_by_windows", false}},
       true,
       true,
       "Sorrelvox starts when you sign in and waits in the notification area."},
      {{{"enabled", false}, {"available", true}, {"disabled_by_windows", true}},
       false,
       true,
       "Turned off in Windows Settings → Apps → Startup"},
      {{{"enabled", true}, {"available", false}, {"disabled_by_windows", true}},
       true,
       false,
       "Unavailable: not running from the installed folder"},
  };
  for (const Case& c : cases) {
    presenter->on_autostart_toggled(true);
    EXPECT_EQ(last("autostart_set")["enabled"], true);
    core.answer(last("autostart_set"), c.state);
    EXPECT_EQ(view.autostart_checked, c.checked) << c.state.dump();
    EXPECT_EQ(view.autostart_enabled, c.enabled) << c.state.dump();
    EXPECT_EQ(view.autostart_hint, c.hint);
  }
  // The cases answered only autostart_set, so the autostart_get sent at the start is still open to
  // fail here.
  core.fail(last("autostart_get"), "unavailable");
  EXPECT_FALSE(view.autostart_enabled);
}

// The button is off while a probe runs and comes back with any ending, a failed request included;
// otherwise one failure would lock it until the window is reopened.
TEST_F(SettingsPresenterTest, ProbeLinesAndTheTestButton) {
  struct Case {
    Message result;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{{"ok", true}, {"device", "USB mic"}, {"level", 42}},
       "The microphone works: USB mic  Level: 42%"},
      {{{"ok", true}, {"device", ""}}, "The microphone works: System default  Level: 0%"},
      {{{"ok", false}, {"code", "mic_denied"}},
       "Windows is blocking microphone access. Open the privacy settings and allow it for "
       "desktop apps."},
      {{{"ok", false}, {"code", "no_device"}}, "Windows sees no microphone at all."},
      {{{"ok", false}, {"code", "no_frames"}},
       "The microphone opened but no sound arrived: check the hardware mute switch on the "
       "headset and the input level in Windows."},
      {{{"ok", false}, {"code", "recording"}},
       "The device is busy or unavailable. Close the app holding the microphone and test again."},
      {{{"ok", false}, {"code", "strange"}},
       "The device is busy or unavailable. Close the app holding the microphone and test again."},
  };
  for (const Case& c : cases) {
    presenter->on_mic_test();
    EXPECT_FALSE(view.mic_test_enabled);
    EXPECT_EQ(view.status, "Testing the microphone…");
    core.answer(last("mic_probe"), c.result);
    EXPECT_TRUE(view.mic_test_enabled);
    EXPECT_EQ(view.status, c.line) << c.result.dump();
  }
  presenter->on_mic_test();
  core.fail(last("mic_probe"), "unavailable");
  EXPECT_EQ(view.status, "The core rejected the change");
  EXPECT_TRUE(view.mic_test_enabled);
}

// The request names the cue kind and carries no volume or preset. A success leaves the status
// empty; only a refusal writes there.
TEST_F(SettingsPresenterTest, PreviewSendsOnlyTheKindAndShowsARefusal) {
  presenter->on_preview("clipboard");
  EXPECT_EQ(last("cue_test").dump(), R"({"type":"cue_test","kind":"clipboard","id":5})");
  core.answer(last("cue_test"), {{"ok", true}});
  EXPECT_EQ(view.status, "");
  presenter->on_preview("stop");
  core.fail(last("cue_test"), "bad_cue");
  EXPECT_EQ(view.status, "The core rejected the change");
}

// The core keeps the dictionary as one list, so each change sends all the rules. The presenter's
// own copy is replaced only by a dictionary_get reply, which is why later steps here still count
// from three rules after unanswered changes.
TEST_F(SettingsPresenterTest, DictionaryChangesSendTheWholeListAndEndAsTheCoresList) {
  const Message listed = {{"rules",
                           {{{"type", "replace"}, {"pat", "ok"}, {"repl", "OK"}, {"enabled", true}},
                            {{"type", "normalize"}, {"pat", "jason"}, {"repl", "JSON"}},
                            {{"type", "odd"}, {"pat", "a"}, {"repl", "b"}, {"enabled", false}},
                            "junk"}}};
  core.answer(last("dictionary_get"), listed);
  // The string entry is skipped, a missing "enabled" counts as on, and an unknown type is shown by
  // its raw name.
  EXPECT_THAT(view.rules, ElementsAre(RuleItem{"Replacement", "ok", "OK", "✓"},
                                      RuleItem{"Spelling", "jason", "JSON", "✓"},
                                      RuleItem{"odd", "a", "b", "—"}));

  // Without a selection, edit, delete and toggle do nothing.
  presenter->on_rule_edit();
  presenter->on_rule_delete();
  presenter->on_rule_toggle();
  EXPECT_TRUE(core.of_type("dictionary_set").empty());
  EXPECT_FALSE(view.asked_with.has_value());

  view.selected = 1;
  presenter->on_rule_toggle();
  EXPECT_EQ(last("dictionary_set")["rules"][1]["enabled"], false);
  EXPECT_EQ(last("dictionary_set")["rules"].size(), 3u);
  // The count-only success reads the list back.
  core.answer(last("dictionary_set"), {{"count", 3}});
  // The first request came from the start, the second from the success, which brings a count but
  // no rules.
  EXPECT_EQ(core.of_type("dictionary_get").size(), 2u);

  view.rule_answer = Rule{"replace", "teh", "the", true};
  presenter->on_rule_edit();
  // The dialog still gets the rule as enabled: the reload after the toggle was not answered, so
  // the core's first list applies.
  EXPECT_EQ(view.asked_with->value(), (Rule{"normalize", "jason", "JSON", true}));
  EXPECT_EQ(last("dictionary_set")["rules"][1]["pat"], "teh");
  // A refusal says so and reloads; the core's previous list comes back.
  core.fail(last("dictionary_set"), "bad_rules");
  EXPECT_EQ(view.status, "Rule rejected — the list was restored");
  core.answer(last("dictionary_get"), listed);
  EXPECT_EQ(view.rules[1], (RuleItem{"Spelling", "jason", "JSON", "✓"}));

  presenter->on_rule_add();
  // The added rule makes four, but this request stays unanswered, so the delete below starts from
  // three again and sends two.
  EXPECT_EQ(last("dictionary_set")["rules"].size(), 4u);
  presenter->on_rule_delete();
  EXPECT_EQ(last("dictionary_set")["rules"].size(), 2u);
  view.rule_answer.reset();  // cancelled
  const auto before = core.sent.size();
  presenter->on_rule_add();
  EXPECT_EQ(core.sent.size(), before);
}

// Index 0 is "normalize" and 1 is "replace". Trimming comes before the check, so a field of blanks
// counts as empty, and either empty field yields no rule.
TEST_F(SettingsPresenterTest, TheRuleDialogRefusesAnIncompleteRuleAndTrimsTheFields) {
  EXPECT_EQ(rule_from_fields(1, "  teh ", " the\t", false), (Rule{"replace", "teh", "the", false}));
  EXPECT_EQ(rule_from_fields(0, "x", "y", true)->type, "normalize");
  EXPECT_FALSE(rule_from_fields(0, "   ", "y", true));
  EXPECT_FALSE(rule_from_fields(0, "x", " \n ", true));
  EXPECT_FALSE(rule_from_fields(0, "", "", true));
}

// The view refuses until clear_confirmed is set, so the first call sends nothing. Missing counts
// read as 0, and "busy" has its own line because waiting helps there, while other codes share a
// general one.
TEST_F(SettingsPresenterTest, ClearRunsOnlyOnYesAndSaysHowItEnded) {
  presenter->on_clear();
  EXPECT_TRUE(core.of_type("history_clear").empty());
  view.clear_confirmed = true;
  struct Case {
    std::optional<std::string> error;
    Message result;
    std::string line;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {{"rows", 12}, {"files", 9}}, "Deleted: 12 records, 9 audio files."},
      {std::nullopt, Message::object(), "Deleted: 0 records, 0 audio files."},
      {"busy", {}, "A dictation is in flight — wait for it to finish and try again."},
      {"internal_error", {}, "The history could not be cleared."},
  };
  for (const Case& c : cases) {
    presenter->on_clear();
    if (c.error) {
      core.fail(last("history_clear"), *c.error);
    } else {
      core.answer(last("history_clear"), c.result);
    }
    EXPECT_EQ(view.status, c.line);
  }
}

// What is applied is the core's effective language, "ru", and not the setting "auto", which names
// no language. It is applied even when nothing changed.
TEST_F(SettingsPresenterTest, ALanguageChangeAppliesTheEffectiveLanguageOnEverySuccess) {
  std::vector<std::string> applied;
  controller.set_apply_language([&](const std::string& code) { applied.push_back(code); });
  answer_config(default_config());
  presenter->on_ui_language(0);
  EXPECT_EQ(last("set_config")["patch"].dump(), R"({"ui_language":"auto"})");
  Message stored = default_config();  // auto resolves to ru, as before
  core.answer(last("set_config"), {{"config", stored}});
  presenter->on_ui_language(2);
  core.fail(last("set_config"), "bad_patch");
  // A single entry shows that neither loading the config nor the refused change applied a
  // language.
  EXPECT_THAT(applied, ElementsAre("ru"));
  EXPECT_EQ(view.status, "The core rejected the change");
}

// The key dialog may have stored a key, so the config is asked for again once it closes to bring
// the badge up to date. The logs and the wizard are passed straight to the view.
TEST_F(SettingsPresenterTest, ReplacingTheKeyAndTheAboutPage) {
  presenter->on_key_replace();
  EXPECT_EQ(view.key_dialogs, 1);
  EXPECT_EQ(core.of_type("get_config").size(), 2u);
  presenter->on_open_logs();
  presenter->on_run_wizard();
  EXPECT_EQ(view.logs_opened, 1);
  EXPECT_EQ(view.wizards_opened, 1);
}

// The get_config from the start is still open when the window closes. The untouched -1 proves that
// its late reply did not reach the view.
TEST_F(SettingsPresenterTest, RepliesAfterTheCloseAreDropped) {
  presenter->on_close();
  answer_config(default_config());
  EXPECT_EQ(view.language, -1);
}

}  // namespace
}  // namespace sorrelvox::ui
