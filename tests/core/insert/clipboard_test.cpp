/*
 * Exercises a Clipboard session against an in-memory fake: opening with retries, saving the user's
 * text while writing ours, and putting that text back. A write returns a snapshot holding the old
 * text, its history mark and the sequence counter as it stood after the write. A restore goes
 * ahead only if the counter still has that value, so a copy made by another program in between is
 * kept. Pauses are recorded instead of slept, which makes the retry timing exact and the tests
 * fast.
 */
#include "core/insert/clipboard.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "core/insert/case_name.h"
#include "core/insert/fake_clipboard.h"

namespace sorrelvox {
namespace {

using testing_support::FakeClipboardAccess;

// The access object and the pause list are declared before the clipboard because members are built
// in declaration order and the clipboard is handed both, the list through its pause callback.
class ClipboardSession : public testing::Test {
 protected:
  FakeClipboardAccess access;
  std::vector<std::int64_t> pauses;
  Clipboard clipboard{access, [this](std::int64_t ms) { pauses.push_back(ms); }};

  std::int64_t paused_total() const {
    return std::accumulate(pauses.begin(), pauses.end(), std::int64_t{0});
  }
};

// The refusals field follows the fake's convention: a positive count fails that many opens and -1
// fails them without end. The pauses field is the exact list of waits expected between attempts.
struct OpenCase {
  const char* name;
  bool restore;
  int refusals;
  bool busy;
  std::vector<std::int64_t> pauses;
};

class OpenRetries : public ClipboardSession, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenRetries, PauseGrowsAndDoublesToACapThenBusy) {
  const auto& c = GetParam();
  access.text = "user text";
  // The guard carries the current counter, so a restore passes its unchanged check and gets as far
  // as opening the clipboard, which is the part under test.
  const ClipboardSnapshot guard{"user text", access.seq, true};
  access.refusals = c.refusals;
  if (c.busy) {
    if (c.restore) {
      EXPECT_THROW(clipboard.restore(guard), ClipboardBusy);
    } else {
      EXPECT_THROW(clipboard.write("dictated"), ClipboardBusy);
    }
    EXPECT_EQ(access.text, "user text");  // nothing touched
    // A refused open must not be paired with a close, since the session never held the clipboard.
    EXPECT_EQ(access.closes, 0);
  } else {
    if (c.restore) {
      EXPECT_TRUE(clipboard.restore(guard));
    } else {
      clipboard.write("dictated");
    }
    EXPECT_EQ(access.closes, 1);
  }
  EXPECT_EQ(pauses, c.pauses);
}

// There is one pause between two attempts and none after the last. Nine pauses therefore mean ten
// tries for a write, and four mean five tries for a restore. The wait doubles from 10 up to 160
// and is then capped at 200.
const std::vector<std::int64_t> WRITE_PAUSES{10, 20, 40, 80, 160, 200, 200, 200, 200};
const std::vector<std::int64_t> RESTORE_PAUSES{10, 20, 40, 80};

INSTANTIATE_TEST_SUITE_P(Cases, OpenRetries,
                         testing::Values(OpenCase{"write_first_try", false, 0, false, {}},
                                         OpenCase{"write_third_try", false, 2, false, {10, 20}},
                                         OpenCase{"write_tenth_try", false, 9, false, WRITE_PAUSES},
                                         OpenCase{"write_never", false, -1, true, WRITE_PAUSES},
                                         OpenCase{"restore_fifth_try", true, 4, false,
                                                  RESTORE_PAUSES},
                                         OpenCase{"restore_never", true, -1, true, RESTORE_PAUSES}),
                         testing_support::CaseName());

TEST_F(ClipboardSession, RetryBudgetsAre1110And150Milliseconds) {
  access.refusals = -1;
  EXPECT_THROW(clipboard.write("x"), ClipboardBusy);
  // The sum is 10 + 20 + 40 + 80 + 160 = 310, plus four capped waits of 200, which gives 1110. The
  // restore budget below is 10 + 20 + 40 + 80 = 150.
  EXPECT_EQ(paused_total(), 1110);
  pauses.clear();
  EXPECT_THROW(clipboard.restore(ClipboardSnapshot{"a", access.seq, true}), ClipboardBusy);
  EXPECT_EQ(paused_total(), 150);
}

TEST_F(ClipboardSession, BusyCarriesOnlyItsOwnMessage) {
  access.refusals = -1;
  try {
    clipboard.write("x");
    FAIL() << "expected ClipboardBusy";
  } catch (const ClipboardBusy& busy) {
    EXPECT_STREQ(busy.what(), "OpenClipboard refused");
  }
}

// The before field is the user's clipboard text, where nullopt means there is no text at all. An
// empty string is still text and must be remembered as such, with had_text true.
struct WriteCase {
  const char* name;
  std::optional<std::string> before;
  bool read_throws;
  std::optional<std::string> snapshot_text;
  bool had_text;
};

class WriteSnapshot : public ClipboardSession, public testing::WithParamInterface<WriteCase> {};

// An unreadable old text must not stop the write. The snapshot then simply records that there was
// nothing to keep.
TEST_P(WriteSnapshot, RemembersTheOldTextAndPutsOurs) {
  const auto& c = GetParam();
  access.text = c.before;
  access.read_throws = c.read_throws;
  const ClipboardSnapshot snapshot = clipboard.write("dictated text");
  EXPECT_EQ(snapshot.text, c.snapshot_text);
  EXPECT_EQ(snapshot.had_text, c.had_text);
  // In the fake, emptying and setting each move the counter, from 100 to 101 to 102. The snapshot
  // has to hold the last value, or our own write would later look like a foreign one.
  EXPECT_EQ(snapshot.seq_after_write, access.seq);
  EXPECT_EQ(access.text, "dictated text");
  EXPECT_FALSE(access.excluded);
  // The read has to come before the empty, because emptying destroys the old text.
  EXPECT_EQ((std::vector<std::string>{"open", "read", "empty", "set", "close"}), access.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteSnapshot,
    testing::Values(WriteCase{"old_text", "user text", false, "user text", true},
                    WriteCase{"empty_old_text", "", false, "", true},
                    WriteCase{"no_text", std::nullopt, false, std::nullopt, false},
                    WriteCase{"unreadable", "user text", true, std::nullopt, false}),
    testing_support::CaseName());

TEST_F(ClipboardSession, ExclusionMarksArePassedOnlyWhenAsked) {
  clipboard.write("a", true);
  EXPECT_TRUE(access.excluded);
  clipboard.write("b");
  EXPECT_FALSE(access.excluded);
}

class SecretRoundTrip : public ClipboardSession, public testing::WithParamInterface<bool> {};

// The history mark travels with the user's text through the snapshot. Emptying the fake clears the
// mark, so the write has to ask for it before that step, and the restore has to pass it on when
// setting the text.
TEST_P(SecretRoundTrip, TheUsersTextGoesBackMarkedExactlyWhenItWasMarked) {
  const bool marked = GetParam();
  access.text = "user text";
  access.excluded = marked;
  const auto snapshot = clipboard.write("dictated");
  EXPECT_EQ(snapshot.excluded_from_history, marked);
  EXPECT_FALSE(access.excluded) << "our own dictation stays in the history";
  EXPECT_TRUE(clipboard.restore(snapshot));
  EXPECT_EQ(access.text, "user text");
  EXPECT_EQ(access.excluded, marked);
}

INSTANTIATE_TEST_SUITE_P(Cases, SecretRoundTrip, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "marked" : "unmarked";
                         });

// The mark describes the old text, so when that text cannot be read there is nothing for it to
// apply to and the snapshot leaves it off.
TEST_F(ClipboardSession, AMarkWithoutReadableTextIsNotKept) {
  access.text = "user text";
  access.excluded = true;
  access.read_throws = true;
  const auto snapshot = clipboard.write("dictated");
  EXPECT_FALSE(snapshot.had_text);
  EXPECT_FALSE(snapshot.excluded_from_history);
}

struct ConfirmCase {
  const char* name;
  std::uint32_t before;
  std::uint32_t after;
  bool confirmed;
};

class WriteConfirmation : public ClipboardSession,
                          public testing::WithParamInterface<ConfirmCase> {};

// A write is confirmed by comparing the counter before and after it. Equal values such as 500 and
// 500 mean that nothing was written and raise an error. A zero on either side is a refused answer
// that proves nothing, so the write is accepted.
TEST_P(WriteConfirmation, TheCounterMustMoveUnlessItWasRefused) {
  const auto& c = GetParam();
  // The script is consumed in order: the first value answers the read before the write, the second
  // the read after it.
  access.scripted_seq = {c.before, c.after};
  if (c.confirmed) {
    const auto snapshot = clipboard.write("x");
    EXPECT_EQ(snapshot.seq_after_write, c.after);
  } else {
    try {
      clipboard.write("x");
      FAIL() << "expected an unconfirmed write";
    } catch (const ClipboardWriteUnconfirmed& e) {
      EXPECT_STREQ(e.what(), "clipboard write not confirmed by sequence counter");
    }
  }
  // The clipboard is released exactly once on both paths, including the one that throws.
  EXPECT_EQ(access.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteConfirmation,
                         testing::Values(ConfirmCase{"moved", 500, 501, true},
                                         ConfirmCase{"stood_still", 500, 500, false},
                                         ConfirmCase{"refused_before", 0, 501, true},
                                         ConfirmCase{"refused_after", 500, 0, true},
                                         ConfirmCase{"refused_both", 0, 0, true}),
                         testing_support::CaseName());

// The two scripted answers are used up by the write, so later checks see the live counter, which
// is 102. The stored 0 cannot match it, and the restore is turned down rather than risk
// overwriting a newer copy.
TEST_F(ClipboardSession, ARefusedCounterAfterTheWriteMakesTheSnapshotUnrestorable) {
  access.text = "user text";
  access.scripted_seq = {500, 0};
  const auto snapshot = clipboard.write("dictated");
  EXPECT_EQ(snapshot.seq_after_write, 0u);
  EXPECT_FALSE(clipboard.is_unchanged_since(snapshot));
  EXPECT_FALSE(clipboard.restore(snapshot));
  EXPECT_EQ(access.text, "dictated");
}

TEST_F(ClipboardSession, AFailingSetStillClosesAndPropagates) {
  access.set_throws = true;
  EXPECT_THROW(clipboard.write("x"), platform::ClipboardError);
  // A single open shows that a failed set is passed straight on and not treated like a busy
  // clipboard, which would be tried again.
  EXPECT_EQ(access.opens, 1);
  EXPECT_EQ(access.closes, 1);
}

TEST_F(ClipboardSession, TheGuardIsTheCounterAfterOurOwnWrite) {
  access.text = "user text";
  const auto snapshot = clipboard.write("dictated");
  // Our own write moved the counter; the guard must not mistake that for a
  // foreign write, or every restore would be cancelled.
  EXPECT_TRUE(clipboard.is_unchanged_since(snapshot));
  EXPECT_TRUE(clipboard.restore(snapshot));
  EXPECT_EQ(access.text, "user text");
}

// The restored field is the expected return value and after is the clipboard text at the end. With
// no old text, a restore still succeeds and leaves the clipboard empty.
struct RestoreCase {
  const char* name;
  bool foreign_write_between;
  bool counter_refused;
  std::optional<std::string> before;
  bool restored;
  std::optional<std::string> after;
};

class Restore : public ClipboardSession, public testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, PutsTheUserTextBackOnlyWhenNobodyWroteAfterUs) {
  const auto& c = GetParam();
  access.text = c.before;
  const auto snapshot = clipboard.write("dictated");
  if (c.foreign_write_between) access.foreign_write("copied by someone");
  // The zero is scripted after the write, so it is the restore's own check that receives it. In
  // the foreign write case it is the live counter that differs, 103 against the snapshot's 102.
  if (c.counter_refused) access.scripted_seq = {0};
  // The write's calls are dropped here, so that an empty log afterwards proves the restore did not
  // even try to open the clipboard.
  access.calls.clear();
  EXPECT_EQ(clipboard.restore(snapshot), c.restored);
  EXPECT_EQ(access.text, c.after);
  if (!c.restored) {
    EXPECT_TRUE(access.calls.empty()) << "a refused restore touches nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Restore,
    testing::Values(
        RestoreCase{"old_text_back", false, false, "user text", true, "user text"},
        RestoreCase{"no_old_text_empties", false, false, std::nullopt, true, std::nullopt},
        RestoreCase{"someone_wrote", true, false, "user text", false, "copied by someone"},
        RestoreCase{"counter_refused", false, true, "user text", false, "dictated"}),
    testing_support::CaseName());

// Two sessions share one access object, as two parts of a program share the system clipboard.
// Their exclusion must therefore reach across Clipboard instances; a lock held per instance would
// let the opens overlap and set the fake's flag.
TEST(ClipboardLock, WritesAndRestoresOfSeparateSessionsNeverOverlap) {
  FakeClipboardAccess access;
  // The fake's bookkeeping is not thread-safe; only its overlap detector is
  // read here, and the sessions serialise every other access.
  auto busy_pause = [](std::int64_t) {};
  Clipboard first(access, busy_pause);
  Clipboard second(access, busy_pause);
  auto hammer = [&](Clipboard& clipboard) {
    for (int i = 0; i < 200; ++i) {
      const auto snapshot = clipboard.write("x");
      // The result is ignored on purpose, as the other thread may have written in between and the
      // restore may rightly be refused.
      clipboard.restore(snapshot);
    }
  };
  // std::thread copies its arguments, so std::ref is needed to have both threads work on the
  // sessions above.
  std::thread a(hammer, std::ref(first));
  std::thread b(hammer, std::ref(second));
  a.join();
  b.join();
  EXPECT_FALSE(access.overlapped);
}

}  // namespace
}  // namespace sorrelvox
