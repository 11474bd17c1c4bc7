/*
 * Drives EdgeLogic through scripted key and mouse-button edges and checks the whole decision it
 * returns for each one. A scenario names the codes already held when the logic is created, then a
 * list of steps; run() feeds the steps in order to a single EdgeLogic, so a decision can depend on
 * the edges before it. Each step brings its own snapshot, which is how a test changes bindings,
 * suppression, recording or capture while a key is held. The remaining tests call the tracking,
 * disguise, naming and modifier-bit functions directly.
 */
#include "core/hooks/edges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hooks/binding_wire.h"

namespace sorrelvox {
namespace {

// The code that a "mouse4" binding must resolve to, since the scenarios send this number and
// expect the binding to match.
constexpr KeyCode M4 = 4099;
constexpr KeyCode M5 = 4100;
constexpr KeyCode ESC = CODE_ESC;
constexpr int CA = MOD_CTRL | MOD_ALT;

// Takes bindings in wire form, so the tests also depend on table_from_wire parsing them. The
// defaults describe the idle state: swallowing on, not recording, not capturing.
HookSnapshot snap(const WireBindings& wire, bool suppress = true, bool recording = false,
                  bool capture = false) {
  return HookSnapshot{.table = share_table(table_from_wire(wire)),
                      .suppress = suppress,
                      .recording = recording,
                      .capture = capture};
}

// The steps below count on the default bindings: ctrl+alt+d and mouse4 for ptt, ctrl+alt+t for
// toggle, ctrl+alt+z for paste_last. Changing a default means changing those steps too.
const HookSnapshot DEFAULT = snap(default_bindings());
// Lets the hold action through to the application; one-shot actions are still expected to be
// swallowed under it.
const HookSnapshot NO_SUPPRESS = snap(default_bindings(), false);
const HookSnapshot RECORDING = snap(default_bindings(), true, true);
const HookSnapshot CAPTURING = snap(default_bindings(), true, false, true);
// Stands for a binding that vanished, or was not there yet, while its key was down.
const HookSnapshot UNBOUND = snap({});
const HookSnapshot BARE_Z = snap({{"ptt", {"mouse4"}}, {"toggle", {"z"}}});
const HookSnapshot CHORDS = snap({{"ptt", {"alt+d", "f9"}},
                                  {"toggle", {"win+w"}},
                                  {"window", {"ctrl+alt+win+x"}},
                                  {"paste_last", {"alt+shift+p"}},
                                  {"copy_last", {"ctrl+alt+c", "shift+mouse5"}}});

// One edge and the decision it must get.
struct Step {
  // Not owned: the helpers below store the address of the snapshot they are given. Pass a named
  // snapshot that outlives the scenario, because a temporary would be gone before run() reads it.
  const HookSnapshot* snapshot;
  KeyCode code;
  bool pressed;
  std::uint32_t now_ms;
  // The live modifier state handed to on_edge. It is kept apart from decision_mods because the two
  // can differ: in capture mode W arrives with 0 here and must still be reported with MOD_CTRL.
  int mods;
  bool swallow;
  std::optional<EdgeEvent> event;
  std::optional<Action> action = std::nullopt;
  int decision_mods = 0;
  bool disguise = false;
};

struct Scenario {
  const char* name;
  // Codes given to the EdgeLogic constructor as held, with no press edge ever sent for them.
  std::vector<KeyCode> already_down;
  std::vector<Step> steps;
};

// A press with modifiers must pass decision_mods as well as mods, since it is not copied over and
// defaults to 0. The fixed time is fine here because these steps don't test the Esc window.
Step down(const HookSnapshot& s, KeyCode code, int mods, bool swallow,
          std::optional<EdgeEvent> event, std::optional<Action> action = std::nullopt,
          int decision_mods = 0, bool disguise = false, std::uint32_t now = 1000) {
  return Step{&s, code, true, now, mods, swallow, event, action, decision_mods, disguise};
}
// Sends no modifiers even when the press had some, so a release can match its press by code alone,
// as when the user lets go of ctrl and alt first.
Step up(const HookSnapshot& s, KeyCode code, bool swallow, std::optional<EdgeEvent> event,
        std::optional<Action> action = std::nullopt, std::uint32_t now = 1000) {
  return Step{&s, code, false, now, 0, swallow, event, action, 0, false};
}
// Takes the time explicitly, because whether a press counts as the second of a pair depends on it.
Step esc_down(const HookSnapshot& s, std::uint32_t now, bool swallow,
              std::optional<EdgeEvent> event) {
  return Step{&s, ESC, true, now, 0, swallow, event};
}
Step esc_up(const HookSnapshot& s, std::uint32_t now, bool swallow) {
  return Step{&s, ESC, false, now, 0, swallow, std::nullopt};
}

constexpr auto PRESS = EdgeEvent::PRESS;
constexpr auto RELEASE = EdgeEvent::RELEASE;
constexpr auto ACT = EdgeEvent::ACTION;
// std::nullopt converts to either optional type, so this one name serves for both a missing event
// and a missing action.
constexpr auto NONE = std::nullopt;

void run(const Scenario& scenario) {
  SCOPED_TRACE(scenario.name);
  // One instance serves the whole scenario; a new one per step would lose the press that a later
  // repeat or release belongs to.
  EdgeLogic logic(std::span<const KeyCode>(scenario.already_down));
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& s = scenario.steps[i];
    // The checks don't stop at a failure, so one wrong step can make later ones fail too. The
    // index shows which came first.
    SCOPED_TRACE("step " + std::to_string(i) + " code " + std::to_string(s.code) +
                 (s.pressed ? " down" : " up"));
    EdgeDecision got = logic.on_edge(s.code, s.pressed, s.now_ms, *s.snapshot, s.mods);
    EdgeDecision want{.suppress = s.swallow,
                      .event = s.event,
                      .code = s.code,
                      .action = s.action,
                      .mods = s.decision_mods,
                      .disguise = s.disguise};
    EXPECT_EQ(got.suppress, want.suppress);
    EXPECT_EQ(got.event, want.event);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.action, want.action);
    EXPECT_EQ(got.mods, want.mods);
    EXPECT_EQ(got.disguise, want.disguise);
  }
}

TEST(EdgeLogic, HoldActionPairsAndSquelchesRepeats) {
  Scenario s{"ptt key with repeats", {}, {down(DEFAULT, 'D', CA, true, PRESS, ACTION_PTT, CA)}};
  // Ten more downs without an up are auto-repeat. They stay swallowed, or the application would
  // receive a stream of D, but carry no event or action, so one hold starts ptt once.
  for (int i = 0; i < 10; ++i)
    s.steps.push_back(down(DEFAULT, 'D', CA, true, NONE, NONE, CA));
  s.steps.push_back(up(DEFAULT, 'D', true, RELEASE, ACTION_PTT));
  // The next press starts afresh.
  s.steps.push_back(down(DEFAULT, 'D', CA, true, PRESS, ACTION_PTT, CA));
  s.steps.push_back(up(DEFAULT, 'D', true, RELEASE, ACTION_PTT));
  run(s);

  // A bare mouse button matches whatever modifiers are held, unlike a bare key: mouse4 fires with
  // win+shift down, while a z binding must ignore ctrl+z.
  run({"mouse 4 ignores held modifiers",
       {},
       {down(DEFAULT, M4, MOD_WIN | MOD_SHIFT, true, PRESS, ACTION_PTT, MOD_WIN | MOD_SHIFT),
        up(DEFAULT, M4, true, RELEASE, ACTION_PTT)}});
}

// The verdict made at the press lasts until the release, whatever the snapshot says by then.
// Judging the release afresh could leave the application with half a key stroke, or leave ptt
// running because its binding is gone. It works the other way too: a binding added mid-hold must
// not fire on a repeat or report a release without a press.
TEST(EdgeLogic, ReleaseFollowsItsPressWhateverChangedInBetween) {
  // Still binds something, but no longer ctrl+alt+d.
  const HookSnapshot removed = snap({{"toggle", {"ctrl+alt+t"}}});
  const Scenario scenarios[] = {
      {"suppression turned off mid-hold",
       {},
       {down(DEFAULT, M4, 0, true, PRESS, ACTION_PTT), down(NO_SUPPRESS, M4, 0, true, NONE),
        up(NO_SUPPRESS, M4, true, RELEASE, ACTION_PTT)}},
      {"suppression turned on mid-hold",
       {},
       {down(NO_SUPPRESS, M4, 0, false, PRESS, ACTION_PTT), down(DEFAULT, M4, 0, false, NONE),
        up(DEFAULT, M4, false, RELEASE, ACTION_PTT)}},
      {"binding removed mid-hold",
       {},
       {down(DEFAULT, 'D', CA, true, PRESS, ACTION_PTT, CA),
        down(removed, 'D', CA, true, NONE, NONE, CA), up(removed, 'D', true, RELEASE, ACTION_PTT)}},
      {"binding removed mid-hold, unsuppressed press",
       {},
       {down(NO_SUPPRESS, M4, 0, false, PRESS, ACTION_PTT),
        up(UNBOUND, M4, false, RELEASE, ACTION_PTT)}},
      {"binding added mid-hold",
       {},
       {down(UNBOUND, M4, 0, false, NONE), down(DEFAULT, M4, 0, false, NONE),
        up(DEFAULT, M4, false, NONE)}},
      {"capture turned on mid-hold",
       {},
       {down(DEFAULT, M4, 0, true, PRESS, ACTION_PTT),
        up(CAPTURING, M4, true, RELEASE, ACTION_PTT)}},
      {"one-shot action unbound mid-hold",
       {},
       {down(DEFAULT, 'T', CA, true, ACT, ACTION_TOGGLE, CA), up(UNBOUND, 'T', true, NONE)}},
  };
  for (const Scenario& s : scenarios)
    run(s);
}

TEST(EdgeLogic, TracksExactlyWhatItHoldsStateFor) {
  // Codes passed at creation count as tracked at once, before an edge arrives for them.
  EdgeLogic logic{M5, 'Q'};
  EXPECT_TRUE(logic.tracks(M5));
  EXPECT_TRUE(logic.tracks('Q'));
  EXPECT_FALSE(logic.tracks(M4));

  // A swallowed press whose binding then disappears: the hook must still
  // route the release here, and only the pairing state says so.
  logic.on_edge(M4, true, 0, DEFAULT, 0);
  EXPECT_TRUE(logic.tracks(M4));
  EXPECT_FALSE(UNBOUND.bound(M4));
  EdgeDecision release = logic.on_edge(M4, false, 5, UNBOUND, 0);
  EXPECT_TRUE(release.suppress);
  EXPECT_EQ(release.event, RELEASE);
  // The release clears the pairing, so the next press is judged from scratch.
  EXPECT_FALSE(logic.tracks(M4));

  logic.on_edge(M5, false, 6, DEFAULT, 0);
  EXPECT_FALSE(logic.tracks(M5));
  logic.on_edge('Z', true, 7, UNBOUND, 0);  // passed, but its release must still be seen
  EXPECT_TRUE(logic.tracks('Z'));
  logic.on_edge('Z', false, 8, UNBOUND, 0);
  EXPECT_FALSE(logic.tracks('Z'));
  // Codes outside the code space hold no state and are never swallowed.
  EXPECT_EQ(logic.on_edge(5000, true, 9, snap({}), 0),
            (EdgeDecision{.suppress = false, .code = 5000}));
  EXPECT_FALSE(logic.tracks(5000));
  // Negative codes need the same treatment as ones that are too large, so the range check has to
  // cover both ends.
  EXPECT_FALSE(logic.on_edge(-3, true, 9, DEFAULT, 0).suppress);
}

// A down edge for a code held at creation means different things by device. A mouse button doesn't
// auto-repeat, so it is a new press whose earlier release was missed, and it may be swallowed. A
// keyboard key may just be repeating, so it is judged for its event but passed on, together with
// its release.
TEST(EdgeLogic, KeysHeldAtCreation) {
  const Scenario scenarios[] = {
      {"mouse 4 held: release passes silently, next press is judged normally",
       {M4},
       {up(DEFAULT, M4, false, NONE), down(DEFAULT, M4, 0, true, PRESS, ACTION_PTT),
        up(DEFAULT, M4, true, RELEASE, ACTION_PTT)}},
      {"mouse 4 held, its release missed: the next press pairs normally",
       {M4},
       {down(DEFAULT, M4, 0, true, PRESS, ACTION_PTT), up(DEFAULT, M4, true, RELEASE, ACTION_PTT)}},
      // The press already reached the application, so neither its repeats
      // nor its release may be swallowed; the repeat still reports a press.
      {"held keyboard key repeats: judged fresh, never swallowed",
       {'D'},
       {down(DEFAULT, 'D', CA, false, PRESS, ACTION_PTT, CA),
        down(DEFAULT, 'D', CA, false, NONE, NONE, CA), up(DEFAULT, 'D', false, RELEASE, ACTION_PTT),
        down(DEFAULT, 'D', CA, true, PRESS, ACTION_PTT, CA),
        up(DEFAULT, 'D', true, RELEASE, ACTION_PTT)}},
      {"held one-shot key repeats: fires, not swallowed",
       {'W'},
       {down(CHORDS, 'W', MOD_WIN, false, ACT, ACTION_TOGGLE, MOD_WIN, false),
        up(CHORDS, 'W', false, NONE)}},
      {"held Esc repeats while capturing: cancels, not swallowed",
       {ESC},
       {esc_down(CAPTURING, 10, false, EdgeEvent::CAPTURE_CANCEL), esc_up(CAPTURING, 20, false)}},
      {"held Esc released: passes",
       {ESC},
       {esc_up(RECORDING, 10, false), esc_down(RECORDING, 20, false, EdgeEvent::ESC)}},
  };
  for (const Scenario& s : scenarios)
    run(s);
}

// Keyboard bindings need exactly their modifiers, and a one-shot action fires on the press with
// nothing reported on release. In the first scenario z goes down with ctrl and doesn't match; the
// following down without ctrl would match, but it is a repeat, so toggle must not fire.
TEST(EdgeLogic, OneShotActionsAndModifierMatching) {
  const Scenario scenarios[] = {
      {"bare z does not swallow ctrl+z; its repeats and release pass quietly",
       {},
       {down(BARE_Z, 'Z', MOD_CTRL, false, NONE, NONE, MOD_CTRL),
        down(BARE_Z, 'Z', 0, false, NONE, NONE, 0), up(BARE_Z, 'Z', false, NONE)}},
      {"bare z fires toggle",
       {},
       {down(BARE_Z, 'Z', 0, true, ACT, ACTION_TOGGLE), down(BARE_Z, 'Z', 0, true, NONE),
        up(BARE_Z, 'Z', true, NONE)}},
      {"one-shot swallowed even with suppression off",
       {},
       {down(NO_SUPPRESS, 'Z', CA, true, ACT, ACTION_PASTE_LAST, CA),
        up(NO_SUPPRESS, 'Z', true, NONE)}},
      {"unbound key passes",
       {},
       {down(DEFAULT, 'Q', 0, false, NONE), up(DEFAULT, 'Q', false, NONE)}},
      {"win+shift+w is not win+w",
       {},
       {down(CHORDS, 'W', MOD_WIN | MOD_SHIFT, false, NONE, NONE, MOD_WIN | MOD_SHIFT)}},
      {"shift+mouse5 needs shift", {}, {down(CHORDS, M5, 0, false, NONE)}},
  };
  for (const Scenario& s : scenarios)
    run(s);
}

// When a chord's key is swallowed, the system sees just the modifiers go down and up, and a lone
// Win or Alt tap has an effect of its own, such as opening the Start menu on Windows. The disguise
// flag marks the presses where that could happen.
TEST(EdgeLogic, DisguiseOnlyWhereALoneModifierWouldAct) {
  const HookSnapshot ALT_D_PASSING = snap({{"ptt", {"alt+d"}}}, false);
  const Scenario scenarios[] = {
      {"win+w", {}, {down(CHORDS, 'W', MOD_WIN, true, ACT, ACTION_TOGGLE, MOD_WIN, true)}},
      {"ctrl+alt+win+x",
       {},
       {down(CHORDS, 'X', CA | MOD_WIN, true, ACT, ACTION_WINDOW, CA | MOD_WIN, true)}},
      {"alt+shift+p",
       {},
       {down(CHORDS, 'P', MOD_ALT | MOD_SHIFT, true, ACT, ACTION_PASTE_LAST, MOD_ALT | MOD_SHIFT,
             true)}},
      {"ctrl+alt+c", {}, {down(CHORDS, 'C', CA, true, ACT, ACTION_COPY_LAST, CA, false)}},
      {"alt+d hold, swallowed",
       {},
       {down(CHORDS, 'D', MOD_ALT, true, PRESS, ACTION_PTT, MOD_ALT, true)}},
      {"alt+d hold, passed: nothing to disguise",
       {},
       {down(ALT_D_PASSING, 'D', MOD_ALT, false, PRESS, ACTION_PTT, MOD_ALT, false)}},
      {"ctrl+alt+d", {}, {down(DEFAULT, 'D', CA, true, PRESS, ACTION_PTT, CA, false)}},
      {"mouse with win held is the user's own win",
       {},
       {down(CHORDS, M5, MOD_SHIFT | MOD_WIN, false, NONE, NONE, MOD_SHIFT | MOD_WIN),
        down(DEFAULT, M4, MOD_WIN, true, PRESS, ACTION_PTT, MOD_WIN, false)}},
  };
  for (const Scenario& s : scenarios)
    run(s);

  // Ctrl takes away the need for Alt but not for Win: alt+d is true, ctrl+alt+d is false,
  // ctrl+alt+win+x is true. Mouse buttons and the modifier keys themselves give false.
  const std::tuple<KeyCode, int, bool> cases[] = {
      {'W', MOD_WIN, true},      {'D', MOD_ALT, true},
      {'D', CA, false},          {'X', CA | MOD_WIN, true},
      {'D', MOD_CTRL, false},    {'D', MOD_SHIFT, false},
      {'D', 0, false},           {'D', MOD_ALT | MOD_SHIFT, true},
      {M4, MOD_WIN, false},      {M5, MOD_ALT, false},
      {VK_LWIN, MOD_WIN, false}, {VK_MENU, MOD_ALT, false},
  };
  for (const auto& [code, mods, expected] : cases) {
    EXPECT_EQ(needs_disguise(code, mods), expected) << code << " " << mods;
    // The free function and the static member must agree.
    EXPECT_EQ(EdgeLogic::needs_disguise(code, mods), expected) << code << " " << mods;
  }
}

// The window runs from press to press and includes 400 ms. Presses at 1000 and 1401 are two single
// Escs, although the second comes just 351 ms after the release at 1050. A double uses up the
// clock, so presses at 1000, 1100, 1200 and 1300 give single, double, single, double.
TEST(EdgeLogic, DoubleEscWindow) {
  // The wrap case relies on unsigned 32-bit subtraction: from 0xFFFFFF00 to 100 is 256 + 100 = 356
  // ms, inside the window. Comparing the raw times would fail there.
  const Scenario scenarios[] = {
      {"399 ms apart",
       {},
       {esc_down(DEFAULT, 1000, false, EdgeEvent::ESC), esc_up(DEFAULT, 1050, false),
        esc_down(DEFAULT, 1399, false, EdgeEvent::DOUBLE_ESC), esc_up(DEFAULT, 1450, false)}},
      {"400 ms apart",
       {},
       {esc_down(DEFAULT, 1000, false, EdgeEvent::ESC), esc_up(DEFAULT, 1050, false),
        esc_down(DEFAULT, 1400, false, EdgeEvent::DOUBLE_ESC)}},
      {"401 ms apart",
       {},
       {esc_down(DEFAULT, 1000, false, EdgeEvent::ESC), esc_up(DEFAULT, 1050, false),
        esc_down(DEFAULT, 1401, false, EdgeEvent::ESC)}},
      {"three quick presses",
       {},
       {esc_down(DEFAULT, 1000, false, EdgeEvent::ESC), esc_up(DEFAULT, 1010, false),
        esc_down(DEFAULT, 1100, false, EdgeEvent::DOUBLE_ESC), esc_up(DEFAULT, 1110, false),
        esc_down(DEFAULT, 1200, false, EdgeEvent::ESC), esc_up(DEFAULT, 1210, false),
        esc_down(DEFAULT, 1300, false, EdgeEvent::DOUBLE_ESC)}},
      {"across the tick wrap",
       {},
       {esc_down(DEFAULT, 0xFFFFFFFFu - 255u, false, EdgeEvent::ESC),
        esc_up(DEFAULT, 0xFFFFFFFFu - 200u, false),
        esc_down(DEFAULT, 100, false, EdgeEvent::DOUBLE_ESC)}},
      {"a slow second press restarts the window",
       {},
       {esc_down(DEFAULT, 1000, false, EdgeEvent::ESC), esc_up(DEFAULT, 1010, false),
        esc_down(DEFAULT, 2000, false, EdgeEvent::ESC), esc_up(DEFAULT, 2010, false),
        esc_down(DEFAULT, 2300, false, EdgeEvent::DOUBLE_ESC)}},
      {"auto-repeat is not a second press",
       {},
       {esc_down(DEFAULT, 1000, false, EdgeEvent::ESC), esc_down(DEFAULT, 1030, false, NONE),
        esc_down(DEFAULT, 1060, false, NONE), esc_up(DEFAULT, 1100, false),
        esc_down(DEFAULT, 1200, false, EdgeEvent::DOUBLE_ESC)}},
      {"while recording the second press and its repeats and release are swallowed",
       {},
       {esc_down(RECORDING, 1000, false, EdgeEvent::ESC), esc_up(RECORDING, 1050, false),
        esc_down(RECORDING, 1200, true, EdgeEvent::DOUBLE_ESC),
        esc_down(RECORDING, 1230, true, NONE), esc_up(DEFAULT, 1300, true),
        esc_down(DEFAULT, 1400, false, EdgeEvent::ESC)}},
      {"the first Esc always reaches the application, even while recording",
       {},
       {esc_down(RECORDING, 1000, false, EdgeEvent::ESC), esc_up(RECORDING, 1050, false)}},
  };
  for (const Scenario& s : scenarios)
    run(s);
}

// While capturing, fresh presses are swallowed; a modifier reports nothing and another key is
// captured with the modifiers held. Those combine the live read with the modifier keys seen going
// down: right shift, right alt and right win tracked, plus a live ctrl, give MOD_ALL for mouse 5.
// Esc cancels without touching the double-Esc clock, so presses at 1000 and 1200 still pair around
// a cancel at 1100.
TEST(EdgeLogic, CaptureMode) {
  const auto CAP = EdgeEvent::CAPTURE;
  const Scenario scenarios[] = {
      {"ctrl then w: ctrl silent, w captured with ctrl even if the live read missed it",
       {},
       {down(CAPTURING, VK_LCONTROL, MOD_CTRL, true, NONE, NONE, MOD_CTRL),
        down(CAPTURING, 'W', 0, true, CAP, NONE, MOD_CTRL),
        // Capture ends before the keys come up: both releases stay swallowed.
        up(DEFAULT, 'W', true, NONE), up(DEFAULT, VK_LCONTROL, true, NONE)}},
      {"win then w",
       {},
       {down(CAPTURING, VK_LWIN, MOD_WIN, true, NONE, NONE, MOD_WIN),
        down(CAPTURING, 'W', MOD_WIN, true, CAP, NONE, MOD_WIN), up(CAPTURING, 'W', true, NONE),
        up(CAPTURING, VK_LWIN, true, NONE)}},
      {"every modifier held adds its bit; the judged key itself does not",
       {},
       {down(CAPTURING, VK_RSHIFT, 0, true, NONE, NONE, 0),
        down(CAPTURING, VK_RMENU, 0, true, NONE, NONE, MOD_SHIFT),
        down(CAPTURING, VK_RWIN, 0, true, NONE, NONE, MOD_SHIFT | MOD_ALT),
        down(CAPTURING, M5, MOD_CTRL, true, CAP, NONE, MOD_ALL)}},
      {"a bound key is captured, not fired",
       {},
       {down(CAPTURING, 'D', CA, true, CAP, NONE, CA), up(CAPTURING, 'D', true, NONE)}},
      {"a key already down before capture keeps its own pairing",
       {},
       {down(DEFAULT, 'Q', 0, false, NONE), down(CAPTURING, 'Q', 0, false, NONE),
        up(CAPTURING, 'Q', false, NONE)}},
      {"ptt held into capture still releases as pressed",
       {},
       {down(DEFAULT, M4, 0, true, PRESS, ACTION_PTT),
        up(CAPTURING, M4, true, RELEASE, ACTION_PTT)}},
      {"esc cancels and its release is swallowed; the double-esc clock is untouched",
       {},
       {esc_down(DEFAULT, 1000, false, EdgeEvent::ESC), esc_up(DEFAULT, 1010, false),
        esc_down(CAPTURING, 1100, true, EdgeEvent::CAPTURE_CANCEL),
        esc_down(CAPTURING, 1130, true, NONE), esc_up(DEFAULT, 1150, true),
        esc_down(DEFAULT, 1200, false, EdgeEvent::DOUBLE_ESC)}},
  };
  for (const Scenario& s : scenarios)
    run(s);
}

TEST(EdgeEvents, KindsKeepTheirNames) {
  const char* names[] = {"press",      "release", "action",        "esc",
                         "double_esc", "capture", "capture_cancel"};
  // A kind added to EDGE_EVENTS needs its name at the same index above, or this reads past the end
  // of names.
  for (std::size_t i = 0; i < std::size(EDGE_EVENTS); ++i) {
    EXPECT_EQ(to_string(EDGE_EVENTS[i]), names[i]);
    EXPECT_EQ(edge_event_from_string(names[i]), EDGE_EVENTS[i]);
  }
  // Lookup is case-sensitive, and an unknown name gives no value instead of a default kind.
  EXPECT_FALSE(edge_event_from_string("Press").has_value());
  EXPECT_FALSE(edge_event_from_string("").has_value());
}

TEST(EdgeLogic, ModifierKeysMapToTheirBits) {
  // Several codes share one bit, as 16, 160 and 161 all give MOD_SHIFT. Code 93 follows the two
  // Win codes but gives 0, so a range check has to stop at 92.
  const std::pair<KeyCode, int> cases[] = {
      {16, MOD_SHIFT}, {160, MOD_SHIFT}, {161, MOD_SHIFT}, {17, MOD_CTRL}, {162, MOD_CTRL},
      {163, MOD_CTRL}, {18, MOD_ALT},    {164, MOD_ALT},   {165, MOD_ALT}, {91, MOD_WIN},
      {92, MOD_WIN},   {93, 0},          {'D', 0},         {M4, 0},
  };
  for (const auto& [code, bit] : cases)
    EXPECT_EQ(modifier_bit_for_vk(code), bit) << code;
}

}  // namespace
}  // namespace sorrelvox
