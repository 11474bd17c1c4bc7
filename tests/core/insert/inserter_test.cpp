/*
 * Tests the ladder of checks an Inserter climbs before it sends a paste chord, and the report it
 * gives when a step fails. The text is written to the clipboard first, and the snapshot from that
 * write is handed to insert, which uses it to notice a replaced clipboard. Next come the chord for
 * the target's rule and, if a verifier and the text are supplied, a comparison of the document
 * before and after. Desktop, keyboard and clock are replaced through InserterDeps; the last tests
 * cover the key sequences and the real wiring.
 */
#include "core/insert/inserter.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/insert/case_name.h"
#include "core/insert/fake_clipboard.h"
#include "core/insert/fake_document_reader.h"
#include "core/insert/fake_window_probe.h"
#include "core/insert/focus.h"

namespace sorrelvox {
namespace {

using platform::KeyEvent;
using testing_support::FakeClipboardAccess;
using testing_support::FakeDocumentReader;
using testing_support::FakeTime;

// What the desktop looks like when the ladder runs.
struct World {
  // The defaults describe a desktop where nothing stands in the way, so a row states just what
  // differs from that.
  bool self_elevated = false;
  bool still_focused = true;
  bool restore_works = false;
  // This equals the focused control stored in PLAIN, so by default the control has not changed
  // since the press.
  std::optional<std::int64_t> focus_now = 11;
  std::int64_t modifiers_held_ms = 0;  // -1: held forever
  bool clipboard_replaced = false;
};

// NONE runs without a verifier. The others set what the document shows: the pasted text, no change
// after the chord, or no readable baseline at all.
enum class Verifier { NONE, INSERTED, UNCHANGED, UNREADABLE };

// The chord_sent field separates failures found before the keys go out from the one found
// afterwards, where the paste was tried but the document did not change.
struct LadderCase {
  const char* name;
  Target target;
  World world;
  Verifier verifier;
  bool ok;
  DeliveryStatus status;  // the report's status, or its failure's
  std::optional<ErrorCode> code;
  const char* detail;
  bool chord_sent;
};

const Target PLAIN{10, 11, 40, "notepad.exe", "Notepad", "Edit", false, false};

// The target is taken by value, so the constant it was copied from stays as it is. The change is a
// plain function pointer, which limits callers to lambdas without captures.
Target with(Target t, void (*change)(Target&)) {
  change(t);
  return t;
}

class LadderFixture : public testing::Test {
 protected:
  FakeClipboardAccess access;
  Clipboard clipboard{access, [](std::int64_t) {}};
  FakeDocumentReader reader;
  FakeTime time;
  std::vector<PasteChord> sent;
  int restore_attempts = 0;
  std::optional<std::int64_t> baseline_window;

  // The world is captured by value, because callers pass temporaries that are gone by the time the
  // callbacks run. The callbacks also point into the fixture, so they must not outlive it.
  InserterDeps deps_for(const World& w) {
    InserterDeps deps;
    deps.send_chord = [this](PasteChord chord) {
      sent.push_back(chord);
      // The document changes at the moment the chord is sent and not before, as it would in a real
      // application, so a baseline taken too late would already contain the paste.
      reader.reads = {std::optional<std::string>(after_paste)};
    };
    // The release time is fixed when the dependencies are built. The fake clock starts at 1000, so
    // a hold of 300 ms ends at 1300, and it moves on only while the inserter sleeps.
    const std::int64_t release_at = time.now_ms + w.modifiers_held_ms;
    deps.modifiers_down = [this, w, release_at] {
      return w.modifiers_held_ms < 0 || time.now_ms < release_at;
    };
    deps.is_still_focused = [w](const Target&) { return w.still_focused; };
    deps.try_restore_focus = [this, w](const Target&) {
      ++restore_attempts;
      return w.restore_works;
    };
    deps.current_focus_hwnd = [w] { return w.focus_now; };
    // This mirrors the rule that an elevated target is out of reach unless we are elevated too.
    deps.out_of_reach = [w](bool elevated) { return elevated && !w.self_elevated; };
    deps.clock = time.clock();
    deps.sleep = time.sleep();
    return deps;
  }

  std::string after_paste = "hello world";

  // The verifier shares the fixture's clock and sleep, so its polling costs no real time, and its
  // reader forwards to the one the test scripts.
  InsertVerifier make_verifier() {
    return InsertVerifier(testing_support::forward_to(reader),
                          InsertVerifier::Options{800, 10, time.clock(), time.sleep()});
  }
};

class Ladder : public LadderFixture, public testing::WithParamInterface<LadderCase> {};

// The row "secure_first" stacks three obstacles: a secure field, an elevated target and a held
// modifier. It must be reported as a secure field, so that check has to come before the other two.
// The remaining rows with a failure have a single obstacle and pin down its status, code and
// wording.
TEST_P(Ladder, ChecksInFixedOrderAndReportsPrecisely) {
  const auto& c = GetParam();
  const auto snapshot = clipboard.write("world");
  // The foreign write moves the counter past the value in the snapshot, which is how the inserter
  // learns that a paste would deliver someone else's text.
  if (c.world.clipboard_replaced) access.foreign_write("someone else's copy");

  std::unique_ptr<InsertVerifier> verifier;
  if (c.verifier != Verifier::NONE) {
    // The baseline is "hello " and the chord turns the document into "hello world", which is the
    // baseline followed by the inserted "world". For UNCHANGED the text after the paste stays
    // "hello ", so the verifier finds no difference.
    reader.baseline_answer = DocSnapshot{"hello ", 6};
    reader.reads = {std::optional<std::string>("hello ")};
    if (c.verifier == Verifier::UNCHANGED) after_paste = "hello ";
    if (c.verifier == Verifier::UNREADABLE) reader.baseline_answer.reset();
    verifier = std::make_unique<InsertVerifier>(make_verifier());
  }
  // The inserter gets a bare pointer, null when there is no verifier, so the verifier is declared
  // first and outlives it.
  Inserter inserter(clipboard, verifier.get(), deps_for(c.world));
  const InsertReport report = inserter.insert(c.target, snapshot, std::string("world"));

  EXPECT_EQ(report.ok, c.ok);
  EXPECT_EQ(sent.empty(), !c.chord_sent);
  if (c.ok) {
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.failure, std::nullopt);
  } else {
    // This has to be an assertion that stops the test, as the lines below dereference the failure.
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.status, DeliveryStatus::INSERTED) << "a failed report keeps the default";
    EXPECT_EQ(report.failure->status, c.status);
    EXPECT_EQ(report.failure->code, c.code);
    EXPECT_EQ(report.failure->detail, c.detail);
  }
}

// These builders start from a World without obstacles and change what their rows need, which keeps
// the cause of an expected failure plain.
World lost_focus() {
  World w;
  w.still_focused = false;
  return w;
}
World lost_focus_back() {
  World w = lost_focus();
  w.restore_works = true;
  return w;
}
World elevated_self() {
  World w;
  w.self_elevated = true;
  return w;
}
// Control 99 differs from the 11 stored in PLAIN, so the window is still in front but the caret
// has gone elsewhere. For NO_FOCUS there is nothing to compare with, and the paste goes ahead.
World other_control() {
  World w;
  w.focus_now = 99;
  return w;
}
// A control that cannot be read now is no proof that it changed, so this must not stop the paste.
World no_focus_now() {
  World w;
  w.focus_now.reset();
  return w;
}
World shift_held() {
  World w;
  w.modifiers_held_ms = -1;
  return w;
}
// The hold of 300 ms ends within the 500 ms named in the failure text, so the inserter waits it
// out and then pastes.
World shift_300ms() {
  World w;
  w.modifiers_held_ms = 300;
  return w;
}
World replaced() {
  World w;
  w.clipboard_replaced = true;
  return w;
}

// These constants are built from one another at start-up, and within a file that happens from top
// to bottom, so PLAIN and ELEVATED have to stay above the ones that copy them.
const Target SECURE = with(PLAIN, [](Target& t) { t.secure = true; });
const Target ELEVATED = with(PLAIN, [](Target& t) { t.elevated = true; });
const Target NO_FOCUS = with(PLAIN, [](Target& t) { t.focus_hwnd.reset(); });
// This target is both secure and elevated; its focus is left as it was in PLAIN.
const Target SECURE_AND_LOST = with(ELEVATED, [](Target& t) { t.secure = true; });

using DS = DeliveryStatus;
using EC = ErrorCode;

INSTANTIATE_TEST_SUITE_P(
    Cases, Ladder,
    testing::Values(LadderCase{"secure_first", SECURE_AND_LOST, shift_held(), Verifier::INSERTED,
                               false, DS::BLOCKED_SECURE, EC::SECURE_FIELD,
                               "password field or credential dialog", false},
                    LadderCase{"elevated_target", ELEVATED, World{}, Verifier::NONE, false,
                               DS::LEFT_ON_CLIPBOARD, EC::WINDOW_ELEVATED,
                               "target runs elevated and we do not", false},
                    LadderCase{"elevated_target_elevated_self", ELEVATED, elevated_self(),
                               Verifier::NONE, true, DS::INSERTED, std::nullopt, "", true},
                    LadderCase{"focus_lost_restore_fails", PLAIN, lost_focus(), Verifier::NONE,
                               false, DS::FOCUS_LOST, EC::FOCUS_LOST,
                               "target lost focus; one bare restore attempt failed", false},
                    LadderCase{"focus_lost_restore_works", PLAIN, lost_focus_back(), Verifier::NONE,
                               true, DS::INSERTED, std::nullopt, "", true},
                    LadderCase{"other_control_focused", PLAIN, other_control(), Verifier::NONE,
                               false, DS::FOCUS_LOST, EC::FOCUS_LOST,
                               "focused control changed since press", false},
                    LadderCase{"no_press_control_never_fails_step_4", NO_FOCUS, other_control(),
                               Verifier::NONE, true, DS::INSERTED, std::nullopt, "", true},
                    LadderCase{"control_unreadable_now", PLAIN, no_focus_now(), Verifier::NONE,
                               true, DS::INSERTED, std::nullopt, "", true},
                    LadderCase{"shift_held_throughout", PLAIN, shift_held(), Verifier::NONE, false,
                               DS::LEFT_ON_CLIPBOARD, EC::PASTE_FAILED,
                               "a modifier stayed held past 500 ms", false},
                    LadderCase{"shift_released_after_300ms", PLAIN, shift_300ms(), Verifier::NONE,
                               true, DS::INSERTED, std::nullopt, "", true},
                    LadderCase{"clipboard_replaced", PLAIN, replaced(), Verifier::INSERTED, false,
                               DS::LEFT_ON_CLIPBOARD, EC::PASTE_FAILED,
                               "clipboard replaced between write and paste", false},
                    LadderCase{"no_verifier", PLAIN, World{}, Verifier::NONE, true, DS::INSERTED,
                               std::nullopt, "", true},
                    LadderCase{"verified", PLAIN, World{}, Verifier::INSERTED, true, DS::INSERTED,
                               std::nullopt, "", true},
                    LadderCase{"verified_unchanged", PLAIN, World{}, Verifier::UNCHANGED, false,
                               DS::LEFT_ON_CLIPBOARD, EC::PASTE_FAILED,
                               "verified: target document unchanged after the chord", true},
                    LadderCase{"unprovable", PLAIN, World{}, Verifier::UNREADABLE, true,
                               DS::VERIFY_IMPOSSIBLE, std::nullopt, "", true}),
    testing_support::CaseName());

using LadderDetails = LadderFixture;

// Time moves only through sleeps, so the difference is exactly what the inserter waited. It must
// reach the full wait but overshoot by less than one poll interval.
TEST_F(LadderDetails, ModifierWaitEndsExactlyAtItsDeadline) {
  const auto snapshot = clipboard.write("x");
  World w = shift_held();
  Inserter inserter(clipboard, nullptr, deps_for(w));
  const auto start = time.now_ms;
  inserter.insert(PLAIN, snapshot, std::nullopt);
  EXPECT_GE(time.now_ms - start, MODIFIER_WAIT_MS);
  EXPECT_LT(time.now_ms - start, MODIFIER_WAIT_MS + MODIFIER_POLL_MS);
}

// The restore fails in this world, so a loop that kept trying would show up as a higher count.
TEST_F(LadderDetails, OnlyOneRestoreAttemptIsMade) {
  const auto snapshot = clipboard.write("x");
  Inserter inserter(clipboard, nullptr, deps_for(lost_focus()));
  inserter.insert(PLAIN, snapshot, std::nullopt);
  EXPECT_EQ(restore_attempts, 1);
}

// Without the text there is nothing to look for in the document, so the reader factory must not be
// called. The chord is still sent and counts as inserted.
TEST_F(LadderDetails, NoTextSkipsVerificationEvenWithAVerifier) {
  const auto snapshot = clipboard.write("x");
  InsertVerifier verifier([]() -> std::unique_ptr<DocumentReader> {
    ADD_FAILURE() << "the reader must not be needed";
    return nullptr;
  });
  Inserter inserter(clipboard, &verifier, deps_for(World{}));
  EXPECT_EQ(inserter.insert(PLAIN, snapshot, std::nullopt).status, DS::INSERTED);
  EXPECT_EQ(sent.size(), 1u);
}

// The process stays "notepad.exe" throughout, so it is the window class that selects the first two
// chords. One snapshot serves all three calls because an insert leaves the clipboard counter
// alone.
TEST_F(LadderDetails, TheRulesChordIsSent) {
  Target terminal = PLAIN;
  terminal.window_class = "mintty";
  const auto snapshot = clipboard.write("x");
  Inserter inserter(clipboard, nullptr, deps_for(World{}));
  inserter.insert(terminal, snapshot, std::nullopt);
  terminal.window_class = "CASCADIA_HOSTING_WINDOW_CLASS";
  inserter.insert(terminal, snapshot, std::nullopt);
  inserter.insert(PLAIN, snapshot, std::nullopt);
  EXPECT_EQ(sent, (std::vector<PasteChord>{PasteChord::SHIFT_INSERT, PasteChord::CTRL_SHIFT_V,
                                           PasteChord::CTRL_V}));
  // Only the Shift+Insert paste asked the clipboard to offer itself for it.
  EXPECT_EQ(access.shift_insert_offers, 1);
}

// An exception from the keyboard is caught inside insert and turned into a report. The text was
// already written, so it is correctly described as left on the clipboard.
TEST_F(LadderDetails, AChordThatCannotBeSentIsAFailedReportNotAnError) {
  const auto snapshot = clipboard.write("x");
  InserterDeps deps = deps_for(World{});
  deps.send_chord = [](PasteChord) { throw std::runtime_error("no keyboard"); };
  Inserter inserter(clipboard, nullptr, std::move(deps));
  const auto report = inserter.insert(PLAIN, snapshot, std::nullopt);
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.failure->status, DS::LEFT_ON_CLIPBOARD);
}

struct WindowCase {
  const char* name;
  Target target;
  std::optional<std::int64_t> focus_now;
  std::int64_t verified_window;
};

class VerificationWindow : public LadderFixture, public testing::WithParamInterface<WindowCase> {};

// The control read at insert time wins, even if none was known at the press: NO_FOCUS with 12 now
// is verified in 12. If none can be read, the target's own window, 10, is used.
TEST_P(VerificationWindow, IsTheControlReadNowElseTheTargetWindow) {
  const auto& c = GetParam();
  const auto snapshot = clipboard.write("world");
  reader.baseline_answer = DocSnapshot{"hello ", 6};
  InsertVerifier verifier = make_verifier();
  World w;
  w.focus_now = c.focus_now;
  Inserter inserter(clipboard, &verifier, deps_for(w));
  EXPECT_EQ(inserter.insert(c.target, snapshot, std::string("world")).status, DS::INSERTED);
  // The reader notes the handle on baseline and document reads alike, so this is the window of the
  // last read, made after the chord.
  EXPECT_EQ(reader.last_hwnd, c.verified_window);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerificationWindow,
                         testing::Values(WindowCase{"control_now", PLAIN, 11, 11},
                                         WindowCase{"no_control_now", PLAIN, std::nullopt, 10},
                                         WindowCase{"no_press_control", NO_FOCUS, 12, 12}),
                         testing_support::CaseName());

struct ChordCase {
  const char* name;
  PasteChord chord;
  std::vector<KeyEvent> events;
};

class ChordKeys : public testing::TestWithParam<ChordCase> {};

// Releases mirror the presses, so a modifier is still down while the main key goes down and up.
// Pressing 17, 16, 86 must be followed by releasing 86, 16, 17, which leaves no key held.
TEST_P(ChordKeys, PressInOrderReleaseInReverse) {
  EXPECT_EQ(paste_chord_keys(GetParam().chord), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChordKeys,
    testing::Values(
        ChordCase{"ctrl_v", PasteChord::CTRL_V, {{17, true}, {86, true}, {86, false}, {17, false}}},
        ChordCase{"ctrl_shift_v",
                  PasteChord::CTRL_SHIFT_V,
                  {{17, true}, {16, true}, {86, true}, {86, false}, {16, false}, {17, false}}},
        ChordCase{"shift_insert",
                  PasteChord::SHIFT_INSERT,
                  {{16, true}, {45, true}, {45, false}, {16, false}}}),
    testing_support::CaseName());

class RecordingInput : public platform::SyntheticInput {
 public:
  std::vector<std::vector<KeyEvent>> batches;
  void send_keys(std::span<const KeyEvent> events) override {
    // The events are copied because a span merely points at the caller's storage, which may be
    // gone once the call returns.
    batches.emplace_back(events.begin(), events.end());
  }
  bool modifiers_down() override { return false; }
};

// Checks the dependencies that system builds on Focus and the input seam. The whole chord must
// arrive in one send_keys call, since separate calls would leave gaps in which other input could
// slip in between the keys.
TEST(SystemDeps, SendTheChordAsOneBatchThroughTheInputSeamAndAskFocus) {
  RecordingInput input;
  testing_support::FakeWindowProbe probe;
  // Window 10 with control 11 matches the handles in PLAIN, so the focus callbacks can be checked
  // against that target.
  probe.windows[10] = {40, "Notepad", 11, false};
  probe.foreground = 10;
  Focus focus(probe);
  InserterDeps deps = InserterDeps::system(focus, input);
  deps.send_chord(PasteChord::CTRL_SHIFT_V);
  ASSERT_EQ(input.batches.size(), 1u);
  EXPECT_EQ(input.batches[0], paste_chord_keys(PasteChord::CTRL_SHIFT_V));
  EXPECT_TRUE(deps.is_still_focused(PLAIN));
  EXPECT_EQ(deps.current_focus_hwnd(), 11);
  EXPECT_FALSE(deps.modifiers_down());
}

}  // namespace
}  // namespace sorrelvox
