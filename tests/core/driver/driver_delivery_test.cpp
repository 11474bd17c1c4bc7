// Delivering a transcribed dictation: the clipboard write, the paste, the
// finer statuses the ladder reports, the cues, and the restore ladder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/driver/driver_fakes.h"
#include "core/machine/machine_printers.h"
#include "support/log/capture.h"

namespace sorrelvox::machine_test {
namespace {

// Counts this cue alone, because a recording also plays START and STOP cues that would blur the
// expected number.
long clipboard_cues(const DriverRig& rig) {
  return std::count(rig.cues.begin(), rig.cues.end(), Cue::CLIPBOARD);
}

// Each row is one whole dictation on its own rig. The first fields prepare the fakes, and the rest
// state what must be found afterwards in the store, the cues, the notices, the inserter and the
// clipboard.
TEST(DriverDelivery, EachOutcomeGivesItsStatusCodeCueAndNotice) {
  struct Case {
    const char* name;
    std::optional<Target> focused;
    bool clipboard_busy;
    // Handed to FakeInserter::next. Where it is empty, insert() would answer a plain ok, but the
    // rows that leave it empty never reach the paste.
    std::optional<DeliveryReport> report;
    bool verifiable;
    DeliveryStatus status;
    // The code stored with the last status write. It stays empty for VERIFY_IMPOSSIBLE, which
    // counts as delivered and raises no notice.
    std::optional<ErrorCode> code;
    long cues;
    std::vector<ErrorCode> notices;
    // Whether insert() was called, not whether it worked: the rows where the ladder fails also
    // expect true.
    bool pasted;
    // Expected only where the paste reported ok. After a failure the dictated text has to stay
    // available on the clipboard.
    bool restored;
  };
  // A failure carries its own status beside its code, and that status is the one expected in the
  // store.
  const DeliveryFailure secure{ErrorCode::SECURE_FIELD, DeliveryStatus::BLOCKED_SECURE, "secure"};
  const DeliveryFailure moved{ErrorCode::FOCUS_LOST, DeliveryStatus::FOCUS_LOST, "focus moved"};
  // The last two rows differ only in verifiable. With false, the same VERIFY_IMPOSSIBLE report
  // adds one CLIPBOARD cue, while the status, the absence of a notice and the restore stay as they
  // were.
  const Case cases[] = {
      {"clipboard busy at the write",
       window(5),
       true,
       std::nullopt,
       true,
       DeliveryStatus::WITHHELD,
       ErrorCode::CLIPBOARD_BUSY,
       1,
       {ErrorCode::CLIPBOARD_BUSY},
       false,
       false},
      {"no target captured",
       std::nullopt,
       false,
       std::nullopt,
       true,
       DeliveryStatus::FOCUS_LOST,
       ErrorCode::FOCUS_LOST,
       1,
       {ErrorCode::FOCUS_LOST},
       false,
       false},
      {"ladder: secure field",
       window(5),
       false,
       DeliveryReport{.ok = false, .failure = secure},
       true,
       DeliveryStatus::BLOCKED_SECURE,
       ErrorCode::SECURE_FIELD,
       1,
       {ErrorCode::SECURE_FIELD},
       true,
       false},
      {"ladder: focus moved away",
       window(5),
       false,
       DeliveryReport{.ok = false, .failure = moved},
       true,
       DeliveryStatus::FOCUS_LOST,
       ErrorCode::FOCUS_LOST,
       1,
       {ErrorCode::FOCUS_LOST},
       true,
       false},
      {"ladder failed without a reason",
       window(5),
       false,
       DeliveryReport{.ok = false},
       true,
       DeliveryStatus::LEFT_ON_CLIPBOARD,
       ErrorCode::PASTE_FAILED,
       1,
       {ErrorCode::PASTE_FAILED},
       true,
       false},
      {"paste confirmed",
       window(5),
       false,
       DeliveryReport{.ok = true},
       true,
       DeliveryStatus::INSERTED,
       std::nullopt,
       0,
       {},
       true,
       true},
      {"unconfirmable in an ordinary window",
       window(5),
       false,
       DeliveryReport{.ok = true, .status = DeliveryStatus::VERIFY_IMPOSSIBLE},
       true,
       DeliveryStatus::VERIFY_IMPOSSIBLE,
       std::nullopt,
       0,
       {},
       true,
       true},
      {"unconfirmable in a terminal",
       window(5),
       false,
       DeliveryReport{.ok = true, .status = DeliveryStatus::VERIFY_IMPOSSIBLE},
       false,
       DeliveryStatus::VERIFY_IMPOSSIBLE,
       std::nullopt,
       1,
       {},
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    rig.focused = c.focused;
    rig.clipboard->busy = c.clipboard_busy;
    rig.inserter->next = c.report;
    rig.inserter->can_verify = c.verifiable;
    // Opened before the recording, so that the refused write logged during finish_transcriptions()
    // is caught.
    log::ScopedCapture logs(log::Level::INFO);
    rig.record_once();
    rig.finish_transcriptions();
    // An assertion rather than an expectation, since back() on an empty vector is undefined.
    ASSERT_FALSE(rig.store->moved.empty());
    // FakeStore numbers rows from 101, so this is the rig's first and only row. Just the last
    // status write is compared; earlier ones are not checked here.
    EXPECT_EQ(rig.store->moved.back(), (FakeStore::StatusWrite{101, c.status, c.code}));
    EXPECT_EQ(rig.store->transcribed_rows, std::vector<std::int64_t>{101})
        << "the text is in the history whatever the delivery";
    EXPECT_EQ(clipboard_cues(rig), c.cues);
    EXPECT_EQ(rig.notices, c.notices);
    EXPECT_EQ(rig.inserter->pasted_into.size(), c.pasted ? 1u : 0u);
    if (c.pasted) {
      // The provider answers "hello world" and FakeInserter::prepare_text() adds the brackets, so
      // they prove that the prepared text, not the raw one, was pasted.
      EXPECT_EQ(rig.inserter->pasted_texts[0], "[hello world]") << "the prepared text";
    }
    if (c.clipboard_busy) {
      EXPECT_TRUE(
          contains(logs.messages(), "clipboard write refused for seq 1; delivery withheld"));
    }
    // Goes well past the last restore attempt, due about 3000 ms after the paste. The fake answers
    // DONE at once, so a restore that takes place counts exactly 1.
    rig.advance(10'000);
    EXPECT_EQ(rig.clipboard->restores, c.restored ? 1 : 0)
        << "a failed paste leaves the text on the clipboard";
    EXPECT_EQ(rig.state().phase, Phase::Idle);
  }
}

TEST(DriverDelivery, AWithheldDictationIsLeftOnTheClipboardWithoutAPaste) {
  DriverRig rig;
  // Changed through the driver's own deps before the press, so the recording below runs under the
  // shorter limit.
  rig.driver->deps().max_hold_ms = 5'000;
  rig.dispatch(ev::PressPTT{});
  rig.dispatch(ev::CaptureStarted{});
  rig.advance(5'000);  // the fuse: never pasted
  rig.finish_transcriptions();
  // WITHHELD without a code: reaching the limit is not an error, unlike a busy clipboard, which
  // stores CLIPBOARD_BUSY with the same status.
  EXPECT_EQ(rig.store->moved.back(),
            (FakeStore::StatusWrite{101, DeliveryStatus::WITHHELD, std::nullopt}));
  EXPECT_EQ(rig.clipboard->writes, 1);
  EXPECT_TRUE(rig.inserter->pasted_into.empty());
  EXPECT_EQ(clipboard_cues(rig), 1);
  // Waits beyond the restore ladder to show that nothing was scheduled: without a paste, the
  // clipboard holds the only delivered copy.
  rig.advance(10'000);
  EXPECT_EQ(rig.clipboard->restores, 0);
}

TEST(DriverDelivery, TheRestoreTriesThreeTimesOnItsLadder) {
  struct Case {
    const char* name;
    // Loaded into FakeClipboard::restore_script, one answer per attempt. The fake would answer
    // DONE once these ran out.
    std::deque<RestoreOutcome> answers;
    // The total number of restore calls, including those answered BUSY.
    int attempts;
    bool abandoned;
  };
  const Case cases[] = {
      {"free at once", {RestoreOutcome::DONE}, 1, false},
      {"busy, busy, free",
       {RestoreOutcome::BUSY, RestoreOutcome::BUSY, RestoreOutcome::DONE},
       3,
       false},
      {"busy three times",
       {RestoreOutcome::BUSY, RestoreOutcome::BUSY, RestoreOutcome::BUSY},
       3,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    rig.clipboard->restore_script = c.answers;
    rig.record_once();
    rig.finish_transcriptions();
    log::ScopedCapture logs(log::Level::INFO);
    // Due about 300, 1000 and 3000 ms after the paste.
    const std::pair<std::int64_t, int> timeline[] = {{299, 0},  {1, 1}, {699, 1},   {1, 2},
                                                     {1999, 2}, {1, 3}, {60'000, 3}};
    // The steps are increments, so the checks fall at 299, 300, 999, 1000, 2999, 3000 and 63000 ms
    // after the paste. Each rung is tested one millisecond early and again when due, and the last
    // step shows that no fourth attempt follows.
    for (const auto& [step, expected] : timeline) {
      rig.advance(step);
      // The timeline lists the counts for a board that stays busy. The minimum caps them for a row
      // that ends sooner: with one attempt, the 2 expected at 1000 ms becomes 1.
      EXPECT_EQ(rig.clipboard->restores, std::min(expected, c.attempts));
    }
    // Compared with a bool so that both directions count: the line must be absent when the third
    // attempt succeeds.
    EXPECT_EQ(contains(logs.messages(), "clipboard restore abandoned: the board stayed busy"),
              c.abandoned);
  }
}

TEST(DriverDelivery, AFailingRestoreIsLoggedAndNothingEscapes) {
  // Hands out a good token, so the paste goes ahead and the exception arises only later, in the
  // restore.
  class Broken final : public ClipboardPort {
   public:
    std::shared_ptr<const ClipboardToken> write(const Transcript&) override {
      return std::make_shared<FakeToken>();
    }
    RestoreOutcome restore(const ClipboardToken&) override {
      throw std::runtime_error("display gone");
    }
  };
  DriverRig rig;
  // Replaces the port inside the driver only. rig.clipboard still points to the fake, so its
  // counters say nothing in this test.
  rig.driver->deps().clipboard = std::make_shared<Broken>();
  rig.record_once();
  rig.finish_transcriptions();
  log::ScopedCapture logs(log::Level::INFO);
  // The first rung is enough. advance() pumps the timers on this thread, so an exception leaving
  // the restore would surface right here.
  EXPECT_NO_THROW(rig.advance(RESTORE_LADDER_MS[0]));
  EXPECT_TRUE(contains(logs.messages(), "clipboard restore failed"));
}

TEST(DriverDelivery, AFailingClipboardWriteWithholdsWithoutAPaste) {
  // Throws where FakeClipboard returns null when busy. The driver has to bring both forms of
  // failure to the same outcome.
  class Broken final : public ClipboardPort {
   public:
    std::shared_ptr<const ClipboardToken> write(const Transcript&) override {
      throw std::runtime_error("write not confirmed");
    }
    RestoreOutcome restore(const ClipboardToken&) override { return RestoreOutcome::DONE; }
  };
  DriverRig rig;
  rig.driver->deps().clipboard = std::make_shared<Broken>();
  log::ScopedCapture logs(log::Level::INFO);
  rig.record_once();
  rig.finish_transcriptions();
  EXPECT_TRUE(contains(logs.messages(), "effect WriteClipboard failed"))
      << ::testing::PrintToString(logs.messages());
  // Same status and code as the refused write in the table above, although here the log names the
  // failed effect.
  EXPECT_EQ(rig.store->moved.back(),
            (FakeStore::StatusWrite{101, DeliveryStatus::WITHHELD, ErrorCode::CLIPBOARD_BUSY}));
  EXPECT_TRUE(rig.inserter->pasted_into.empty());
  EXPECT_EQ(rig.notices, std::vector<ErrorCode>{ErrorCode::CLIPBOARD_BUSY});
  EXPECT_EQ(rig.state().phase, Phase::Idle);
}

TEST(DriverDelivery, AStoreFailureOnTheTranscriptStillPutsTheTextOnTheClipboard) {
  DriverRig rig;
  rig.record_once();
  // Set only after the recording, so the row was already added. What fails from here on are the
  // transcription and status writes.
  rig.store->fail_writes = true;
  rig.finish_transcriptions();
  EXPECT_EQ(rig.clipboard->writes, 1) << "the words are not lost";
  EXPECT_EQ(rig.inserter->pasted_into.size(), 1u);
}

TEST(DriverDelivery, AnInsertFailedTakesTheLaddersStatusNotTheMachines) {
  DriverRig rig;
  // The report gives a reason, so its FOCUS_LOST must win. The table above shows that a failure
  // without one is stored as LEFT_ON_CLIPBOARD.
  rig.inserter->next = DeliveryReport{
      .ok = false,
      .failure = DeliveryFailure{ErrorCode::FOCUS_LOST, DeliveryStatus::FOCUS_LOST, "moved"}};
  rig.record_once();
  rig.finish_transcriptions();
  EXPECT_EQ(rig.store->moved.back(),
            (FakeStore::StatusWrite{101, DeliveryStatus::FOCUS_LOST, ErrorCode::FOCUS_LOST}));
  EXPECT_NE(rig.store->moved.back().status, DeliveryStatus::LEFT_ON_CLIPBOARD);
}

}  // namespace
}  // namespace sorrelvox::machine_test
