/*
 * Exercises the X11 clipboard through the core's Clipboard and checks the result from outside, as
 * other clients of the same desktop see it. A write returns a snapshot of what the clipboard held
 * before, along with the sequence number after the write; the restore and the unchanged check both
 * work from that snapshot. A foreign owner therefore has to claim the selection before the write
 * if its text is to be in the snapshot, and after the write if it is to stand for an interruption.
 */
#include "platform/linux/x11_clipboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/insert/clipboard.h"
#include "foreign_owner.h"
#include "secret_owner.h"
#include "support/x11/test_desktop.h"

namespace sorrelvox {
namespace {

using x11test::ForeignOwner;
using x11test::read_clipboard;

// Mixes characters of two and three UTF-8 bytes with quotes and a newline, so a lossy conversion
// or a cut at the line end shows up in the comparison.
const std::string UNICODE_TEXT = "Grüße, мир — 日本語 ✓ \"quoted\"\nsecond line";

class X11ClipboardTest : public testing::Test {
 protected:
  // First: the clipboard below connects to this desktop.
  x11test::TestDesktop& desktop = x11test::TestDesktop::get();
  platform::x11::X11Clipboard access;
  // Built from the member above, so it must stay below it: members are initialised in declaration
  // order and destroyed in reverse.
  Clipboard clipboard{access};
};

TEST_F(X11ClipboardTest, OurTextIsServedToOtherClientsAsUtf8) {
  clipboard.write(UNICODE_TEXT);
  EXPECT_EQ(read_clipboard("UTF8_STRING"), UNICODE_TEXT);
  EXPECT_EQ(read_clipboard("text/plain;charset=utf-8"), UNICODE_TEXT);
  const auto targets = read_clipboard("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos);
  EXPECT_NE(targets->find("text/plain;charset=utf-8"), std::string::npos);
  EXPECT_EQ(targets->find("x-kde-passwordManagerHint"), std::string::npos);
  // A target that is not offered has to be refused, which the reader reports as nullopt, rather
  // than answered with the text.
  EXPECT_EQ(read_clipboard("image/png"), std::nullopt);
}

TEST_F(X11ClipboardTest, AnExcludedWriteCarriesThePasswordManagerHint) {
  clipboard.write("not for history", true);
  EXPECT_EQ(read_clipboard("x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(read_clipboard(), "not for history");
  // The mark belongs to a single write: the next ordinary one must drop it, or later text would
  // stay hidden from clipboard histories.
  clipboard.write("ordinary");
  EXPECT_EQ(read_clipboard("x-kde-passwordManagerHint"), std::nullopt);
}

TEST_F(X11ClipboardTest, TheUsersTextIsReadAndPutBackWhenNobodyWroteAfterUs) {
  ForeignOwner user("the user's own copy");
  ASSERT_TRUE(user.took_ownership());
  const auto snapshot = clipboard.write("dictated words");
  EXPECT_EQ(snapshot.text, "the user's own copy");
  EXPECT_TRUE(snapshot.had_text);
  EXPECT_FALSE(snapshot.excluded_from_history);
  EXPECT_EQ(read_clipboard(), "dictated words");
  EXPECT_TRUE(clipboard.is_unchanged_since(snapshot));
  EXPECT_TRUE(clipboard.restore(snapshot));
  EXPECT_EQ(read_clipboard(), "the user's own copy");
  // The user's copy carried no mark when it was read, so the restore must not add one.
  EXPECT_EQ(read_clipboard("x-kde-passwordManagerHint"), std::nullopt);
}

TEST_F(X11ClipboardTest, APasswordManagersSecretGoesBackStillMarkedForPasswordManagers) {
  x11test::SecretClipboardOwner manager("s3cr3t passphrase");
  ASSERT_TRUE(manager.took_ownership());
  const auto snapshot = clipboard.write("dictated words");
  EXPECT_EQ(snapshot.text, "s3cr3t passphrase");
  // The flag is taken from the hint the previous owner offers, and it is what lets the restore
  // below mark the text again.
  EXPECT_TRUE(snapshot.excluded_from_history);
  // Our own dictation stays an ordinary, history-visible text ...
  EXPECT_EQ(read_clipboard(), "dictated words");
  EXPECT_EQ(read_clipboard("x-kde-passwordManagerHint"), std::nullopt);
  // ... while the secret comes back with its mark.
  EXPECT_TRUE(clipboard.restore(snapshot));
  EXPECT_EQ(read_clipboard(), "s3cr3t passphrase");
  EXPECT_EQ(read_clipboard("x-kde-passwordManagerHint"), "secret");
}

TEST_F(X11ClipboardTest, ARestoreIsSkippedWhenAnotherClientWroteInBetween) {
  ForeignOwner user("the user's own copy");
  ASSERT_TRUE(user.took_ownership());
  const auto snapshot = clipboard.write("dictated words");
  // This takeover comes after the write, so the snapshot still holds the first owner's text while
  // the clipboard holds newer content. Restoring would destroy that newer copy.
  ForeignOwner manager("copied meanwhile");
  ASSERT_TRUE(manager.took_ownership());
  EXPECT_FALSE(clipboard.is_unchanged_since(snapshot));
  EXPECT_FALSE(clipboard.restore(snapshot));
  EXPECT_EQ(read_clipboard(), "copied meanwhile");
}

TEST_F(X11ClipboardTest, AnEmptyClipboardIsPutBackEmpty) {
  const auto snapshot = clipboard.write("dictated words");
  // The desktop is obtained through a shared accessor and may already hold text; the empty case
  // cannot be checked then.
  if (snapshot.had_text) GTEST_SKIP() << "the desktop already had a clipboard";
  EXPECT_EQ(snapshot.text, std::nullopt);
  EXPECT_TRUE(clipboard.restore(snapshot));
  EXPECT_EQ(read_clipboard(), std::nullopt);
  // Put back empty still means that somebody answers TARGETS, only without UTF8_STRING in the
  // list.
  const auto targets = read_clipboard("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_EQ(targets->find("UTF8_STRING"), std::string::npos);
}

TEST_F(X11ClipboardTest, PrimaryCarriesOurTextForTerminalsThatPasteIt) {
  x11test::ForeignOwner user("selected elsewhere", "UTF8_STRING", "primary");
  ASSERT_TRUE(user.took_ownership());
  const auto snapshot = clipboard.write("dictated words");
  // An ordinary write leaves the user's selection alone ...
  EXPECT_EQ(read_clipboard("UTF8_STRING", "primary"), "selected elsewhere");
  clipboard.before_paste(PasteChord::CTRL_V);
  EXPECT_EQ(read_clipboard("UTF8_STRING", "primary"), "selected elsewhere");
  // ... and only a Shift+Insert paste puts our text there as well.
  clipboard.before_paste(PasteChord::SHIFT_INSERT);
  EXPECT_EQ(read_clipboard("UTF8_STRING", "primary"), "dictated words");
  EXPECT_EQ(read_clipboard(), "dictated words");
  EXPECT_TRUE(clipboard.is_unchanged_since(snapshot));  // PRIMARY is not counted
}

TEST_F(X11ClipboardTest, TheCounterMovesOnEveryChangeOfOwnerAndOnEachOfOurWrites) {
  const auto start = clipboard.sequence_number();
  ASSERT_NE(start, 0u);
  const auto first = clipboard.write("one").seq_after_write;
  const auto second = clipboard.write("two").seq_after_write;  // we already own it
  EXPECT_GT(first, start);
  EXPECT_GT(second, first);
  EXPECT_EQ(clipboard.sequence_number(), second);
  ForeignOwner other("three");
  ASSERT_TRUE(other.took_ownership());
  // None of our writes lies between the two readings, so the number has to move because of the
  // other client's takeover alone.
  EXPECT_GT(clipboard.sequence_number(), second);
}

TEST_F(X11ClipboardTest, LargeTextsTravelInIncrementsBothWays) {
  std::string big;
  // Stops at the first size of at least 3 MiB (3,145,728 bytes). The numbered lines reveal lost or
  // swapped pieces, and the three-byte check mark can fall across the border between two pieces.
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
    big += "line " + std::to_string(i) + " ✓\n";
  ForeignOwner user(big);
  ASSERT_TRUE(user.took_ownership());
  const auto snapshot = clipboard.write(big + "ours");
  ASSERT_TRUE(snapshot.text);
  EXPECT_EQ(snapshot.text->size(), big.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(*snapshot.text == big);
  const auto served = read_clipboard();
  ASSERT_TRUE(served);
  EXPECT_TRUE(*served == big + "ours");
  EXPECT_TRUE(clipboard.restore(snapshot));
  const auto restored = read_clipboard();
  ASSERT_TRUE(restored);
  EXPECT_TRUE(*restored == big);
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersCostsABoundedWaitAndCountsAsNoText) {
  // This owner holds the selection but does not reply, so the write has to give up waiting for the
  // old text and still put its own in place.
  x11test::MuteClipboardOwner mute;

  const auto started = std::chrono::steady_clock::now();
  const auto snapshot = clipboard.write("dictated words");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(snapshot.had_text);
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(read_clipboard(), "dictated words");
}

TEST_F(X11ClipboardTest, ManyClientsReadingAtOnceAllGetTheText) {
  clipboard.write(UNICODE_TEXT);
  std::vector<std::thread> readers;
  // Sized before the threads start and not resized until they are joined. Each reader writes only
  // its own element, so no lock is needed.
  std::vector<std::optional<std::string>> answers(6);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    readers.emplace_back([&answers, i] { answers[i] = read_clipboard(); });
  }
  // Our own session goes on meanwhile.
  EXPECT_NE(clipboard.sequence_number(), 0u);
  for (auto& t : readers)
    t.join();
  for (const auto& answer : answers)
    EXPECT_EQ(answer, UNICODE_TEXT);
}

// Uses no fixture, since the fixture would connect to the test desktop first. The constructor
// itself has to throw when its display cannot be opened.
TEST(X11ClipboardWithoutDisplay, FailsWithAClipboardError) {
  EXPECT_THROW(platform::x11::X11Clipboard(":98765"), platform::ClipboardError);
}

}  // namespace
}  // namespace sorrelvox
