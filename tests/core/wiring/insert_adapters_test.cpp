/*
 * Drives ClipboardAdapter and InserterAdapter over a real Clipboard and Inserter, with a fake
 * clipboard and stubbed window and key functions beneath them. A write yields a token, and restore
 * and insert take that token back, so most tests follow one from the write to its end. Chords that
 * would be sent are collected in `sent`, which shows whether an insert got as far as pasting.
 */
#include "core/wiring/insert_adapters.h"

#include <gtest/gtest.h>

#include "core/insert/fake_clipboard.h"

namespace sorrelvox {
namespace {

using testing_support::FakeClipboardAccess;

// Member order matters: each object holds on to ones declared above it, and `sent` exists before
// the Inserter that is given deps().
class Adapters : public testing::Test {
 protected:
  FakeClipboardAccess access;
  Clipboard clipboard{access, [](std::int64_t) {}};
  ClipboardAdapter clipboard_port{clipboard};
  std::vector<PasteChord> sent;
  Inserter inserter{clipboard, nullptr, deps()};
  InserterAdapter inserter_port{inserter};

  // Stubs a desktop where nothing stands in the way: focus holds, no modifier is down, the clock
  // stays at 0 and sleeps return at once.
  InserterDeps deps() {
    InserterDeps d;
    d.send_chord = [this](PasteChord c) { sent.push_back(c); };
    d.modifiers_down = [] { return false; };
    d.is_still_focused = [](const Target&) { return true; };
    d.try_restore_focus = [](const Target&) { return true; };
    d.current_focus_hwnd = [] { return std::optional<std::int64_t>(); };
    d.out_of_reach = [](bool) { return false; };
    d.clock = [] { return std::int64_t{0}; };
    d.sleep = [](std::int64_t) {};
    return d;
  }
};

TEST_F(Adapters, AWriteGivesATokenThatRestoresTheUsersText) {
  access.text = "user text";
  const auto token = clipboard_port.write(Transcript("dictated"));
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(access.text, "dictated");
  EXPECT_EQ(clipboard_port.restore(*token), RestoreOutcome::DONE);
  EXPECT_EQ(access.text, "user text");
}

TEST_F(Adapters, ABusyClipboardIsANullTokenOrABusyRestore) {
  const auto token = clipboard_port.write(Transcript("dictated"));
  ASSERT_NE(token, nullptr);
  // Refusals begin only after the first write, so there is a genuine token to try the restore
  // with.
  access.refusals = -1;
  EXPECT_EQ(clipboard_port.write(Transcript("more")), nullptr);
  EXPECT_EQ(clipboard_port.restore(*token), RestoreOutcome::BUSY);
}

TEST_F(Adapters, ARestoreThatIsNoLongerOursIsDone) {
  const auto token = clipboard_port.write(Transcript("dictated"));
  access.foreign_write("someone else");
  // DONE means there is nothing left to do, not that the old text was put back; the newer foreign
  // text stays.
  EXPECT_EQ(clipboard_port.restore(*token), RestoreOutcome::DONE);
  EXPECT_EQ(access.text, "someone else");
}

TEST_F(Adapters, TextAndVerifiabilityFollowTheTargetsRule) {
  Target terminal;
  terminal.window_class = "ConsoleWindowClass";
  // For the terminal class the whole line break becomes one space, so four characters become
  // three; with no target the text passes unchanged.
  EXPECT_EQ(inserter_port.prepare_text(terminal, Transcript("a\r\nb")).value(), "a b");
  EXPECT_FALSE(inserter_port.verifiable(terminal));
  EXPECT_EQ(inserter_port.prepare_text(std::nullopt, Transcript("a\r\nb")).value(), "a\r\nb");
  EXPECT_TRUE(inserter_port.verifiable(std::nullopt));
}

TEST_F(Adapters, TheLaddersReportIsHandedOnAsIs) {
  const auto token = clipboard_port.write(Transcript("dictated"));
  Target target;
  target.hwnd = 5;
  const auto ok = inserter_port.insert(target, *token, Transcript("dictated"));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.status, DeliveryStatus::INSERTED);
  target.secure = true;
  const auto refused = inserter_port.insert(target, *token, Transcript("dictated"));
  EXPECT_FALSE(refused.ok);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->code, ErrorCode::SECURE_FIELD);
  EXPECT_EQ(refused.failure->status, DeliveryStatus::BLOCKED_SECURE);
  // Two inserts but one chord: the secure target was refused before any key was sent.
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(Adapters, AForeignTokenNeverLeadsToAPaste) {
  // A token type the adapter did not create. Insert must report failure without pasting, and
  // restore has nothing to undo.
  struct Other : ClipboardToken {};
  const Other other;
  const auto report = inserter_port.insert(Target{5}, other, Transcript("x"));
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.failure->status, DeliveryStatus::LEFT_ON_CLIPBOARD);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(clipboard_port.restore(other), RestoreOutcome::DONE);
}

}  // namespace
}  // namespace sorrelvox
