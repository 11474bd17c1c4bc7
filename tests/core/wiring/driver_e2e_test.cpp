// Whole dictations on real parts: the virtual microphone, the trimmer and
// FLAC encoder, history.db in a temporary folder, the Groq provider against
// the local HTTPS stand-in, the dictionary, and the X11 clipboard and paste
// into a window of another process on the test desktop.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "core_rig.h"
#include "platform/desktop/foreign_owner.h"
#include "platform/own_input.h"
#include "support/common/temp_dir.h"
#include "support/x11/text_window.h"

namespace sorrelvox::e2e {
namespace {

using x11test::TextWindow;

// How long the key is held in a dictation; long enough that the first test can ask for a clip of
// more than 500 ms.
constexpr auto SPEAK = 900ms;

bool delivered(DeliveryStatus status) {
  // Without an accessibility bus the paste cannot be confirmed.
  return status == DeliveryStatus::INSERTED || status == DeliveryStatus::VERIFY_IMPOSSIBLE;
}

// Counts only POSTs to the transcription path, so any other request to the service does not
// disturb the number.
int transcription_requests(test::HttpsStandIn& service) {
  int n = 0;
  for (const auto& r : service.requests())
    if (r.method == "POST" && r.path == GROQ_TRANSCRIPTION_PATH) ++n;
  return n;
}

// Gives failure messages one entry per row, in the order received: the seq, a colon, the status,
// and the error code in brackets if there is one.
std::string describe(const std::vector<HistoryRow>& rows) {
  std::string out;
  for (const HistoryRow& row : rows) {
    out += std::to_string(row.seq) + ":" + std::string(to_string(row.delivery_status));
    if (row.error_code) out += "(" + std::string(to_string(*row.error_code)) + ")";
    out += " ";
  }
  return out;
}

// The folder and the service belong to the fixture and the rig is a local of each test body, so
// the rig and its threads are gone before the things it points to.
class DriverEndToEnd : public testing::Test {
 protected:
  test::TempDir folder;
  test::HttpsStandIn service;

  CoreRig::Options options() { return {.folder = folder.path(), .service = &service}; }
};

TEST_F(DriverEndToEnd, ADictationLandsInTheWindowAndTheUsersClipboardComesBack) {
  forbid_in_logs("Sorrelvox reads chapter seven aloud");
  service.script({test::StandInReply::text("sorrelvox reads chapter seven aloud")});
  // The clipboard must belong to someone else first; without that text the restore checked at the
  // end would have nothing to bring back.
  x11test::ForeignOwner previous("the user's own clipboard");
  ASSERT_TRUE(previous.took_ownership());
  TextWindow window;
  // The focus is set before the press because the press is what captures the target window.
  ASSERT_TRUE(window.focus());

  // The service answers in lower case and the rule raises the first letter, so text_raw and
  // text_final differ and show on which side of the dictionary each was taken.
  CoreRig rig({.folder = folder.path(),
               .service = &service,
               .dictionary = Dictionary({Rule{.pat = "sorrelvox", .repl = "Sorrelvox"}})});
  rig.start();
  rig.dictate(SPEAK);
  EXPECT_TRUE(window.wait_for_text("Sorrelvox reads chapter seven aloud", 15s))
      << "window holds: " << window.text();

  // The words can be visible in the window before the row carries its final status, so the row is
  // polled as well.
  ASSERT_TRUE(eventually(
      [&] { return !rig.rows().empty() && delivered(rig.rows()[0].delivery_status); }, 10s));
  const HistoryRow row = rig.rows()[0];
  EXPECT_EQ(row.seq, 1);
  ASSERT_TRUE(row.text_final.has_value());
  EXPECT_EQ(row.text_final->value(), "Sorrelvox reads chapter seven aloud");
  EXPECT_EQ(row.text_raw->value(), "sorrelvox reads chapter seven aloud");
  EXPECT_EQ(row.target_app, "sv_test_textwin");
  EXPECT_EQ(row.retry_count, 0);
  // The key was held for 900 ms; the lower bound leaves room for trimming and start-up.
  EXPECT_GT(row.duration_ms, 500);
  EXPECT_EQ(row.error_code, std::nullopt);
  ASSERT_TRUE(row.audio_path.has_value());
  EXPECT_TRUE(std::filesystem::exists(*row.audio_path));
  EXPECT_EQ(row.audio_path->parent_path(), rig.audio_dir());
  EXPECT_EQ(row.audio_path->extension(), ".flac");
  // 32 hex digits and 4 hyphens make the 36 characters.
  EXPECT_EQ(row.audio_path->stem().string().size(), 36u) << "a UUID names the clip";

  // The restore runs 300 ms after the paste.
  EXPECT_TRUE(
      eventually([] { return x11test::read_clipboard() == "the user's own clipboard"; }, 5s))
      << "clipboard holds: " << x11test::read_clipboard().value_or("<nothing>");
  const auto request = service.requests().back();
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + TEST_API_KEY);
  // Every FLAC stream begins with the marker fLaC, so finding it in the body shows the encoded
  // clip was sent and not raw samples.
  EXPECT_NE(request.body.find("fLaC"), std::string::npos) << "the clip went as FLAC";
  EXPECT_TRUE(rig.notices().empty());
  rig.stop();
}

TEST_F(DriverEndToEnd, QueuedPressesLandInTheirOwnWindowsInPressOrder) {
  for (const char* t : {"Alpha one.", "Beta two.", "Gamma three."})
    forbid_in_logs(t);
  // Replies are handed out in script order, so each text reaches its own press only if the clips
  // are sent in press order.
  service.script({test::StandInReply::text("Alpha one."), test::StandInReply::text("Beta two."),
                  test::StandInReply::text("Gamma three.")});
  TextWindow first;
  TextWindow second;
  CoreRig rig(options());
  rig.start();

  // Each press is dispatched (and its window captured) before the focus moves on.
  auto press_in = [&](TextWindow& window, Seq expected_next) {
    ASSERT_TRUE(window.focus());
    rig.driver().post(ev::PressPTT{});
    // The first dictation has seq 1, so next_seq is 2 after the first press, 3 after the second
    // and 4 after the third.
    ASSERT_TRUE(eventually([&] { return rig.driver().state()->next_seq == expected_next; }, 10s));
  };
  press_in(first, 2);
  // Only the first press is held for SPEAK; the other two are released as soon as their press has
  // been counted.
  ASSERT_TRUE(rig.wait_phase(Phase::Recording, 10s));
  std::this_thread::sleep_for(SPEAK);
  rig.driver().post(ev::ReleasePTT{});
  press_in(second, 3);
  rig.driver().post(ev::ReleasePTT{});
  press_in(first, 4);
  rig.driver().post(ev::ReleasePTT{});

  // The two pastes join without a space. Beta's absence between them shows that the second
  // dictation went to the window focused at its own press, although the focus had moved back by
  // then.
  EXPECT_TRUE(first.wait_for_text("Alpha one.Gamma three.", 30s))
      << first.text() << " / phase " << phase_name(rig.driver().state()->phase) << " / rows "
      << describe(rig.rows());
  EXPECT_TRUE(second.wait_for_text("Beta two.", 10s)) << second.text();
  // Idle is awaited before the rows are read, so that the last dictation has its final status too.
  ASSERT_TRUE(eventually([&] { return rig.driver().state()->phase == Phase::Idle; }, 10s));
  const auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 3u);
  for (const HistoryRow& row : rows) {
    SCOPED_TRACE(row.seq);
    EXPECT_TRUE(delivered(row.delivery_status)) << to_string(row.delivery_status);
  }
  // Rows come newest first: index 0 is the third press and index 2 the first.
  EXPECT_EQ(rows[2].seq, 1);
  EXPECT_EQ(rows[0].seq, 3);
  EXPECT_EQ(rows[0].text_final->value(), "Gamma three.");
}

TEST_F(DriverEndToEnd, WhileTheServiceIsDownTheClipWaitsAndArrivesOnlyInTheHistory) {
  forbid_in_logs("words spoken offline");
  // Refused connections first, then the service is back.
  service.script({test::StandInReply::drop(), test::StandInReply::drop(),
                  test::StandInReply::text("words spoken offline")});
  TextWindow window;
  ASSERT_TRUE(window.focus());
  CoreRig rig(options());
  // The ledger is reached through a free function and may already hold notes from earlier tests,
  // so the check below compares with this count and not with zero.
  const std::uint64_t keys_before = platform::own_input_ledger().noted();
  rig.start();
  rig.dictate(SPEAK);

  ASSERT_TRUE(rig.wait_status(1, DeliveryStatus::PENDING_RETRY, 15s));
  // The retry count is asked for on the driver thread, since the loop is running and may change
  // it.
  EXPECT_EQ(rig.on_driver([&] { return rig.driver().pending_retries(); }), 1u);
  EXPECT_EQ(rig.driver().state()->phase, Phase::Idle) << "the machine is free meanwhile";

  // WITHHELD is the end state of a text that arrived late: it is kept in the history and not
  // pasted.
  ASSERT_TRUE(rig.wait_status(1, DeliveryStatus::WITHHELD, 30s));
  const auto row = rig.row(1);
  EXPECT_EQ(row->text_final->value(), "words spoken offline");
  // Both dropped connections are used up before the one counted retry, which gets the third reply.
  EXPECT_EQ(row->retry_count, 1);
  // The network error belonged to the failed attempt; the success leaves none on the row.
  EXPECT_EQ(row->error_code, std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(*row->audio_path));
  // Idle: no retry and no job left that could still paste something.
  EXPECT_EQ(rig.on_driver([&] { return rig.driver().pending_retries(); }), 0u);
  EXPECT_EQ(rig.driver().outstanding_jobs(), 0u);
  EXPECT_EQ(platform::own_input_ledger().noted(), keys_before) << "no key was ever sent";
  EXPECT_EQ(window.text(), "") << "nothing is pasted late";
  EXPECT_TRUE(rig.notices().empty());
}

TEST_F(DriverEndToEnd, WithNoWindowFocusedAtThePressTheTextStaysOnTheClipboard) {
  forbid_in_logs("nowhere to paste this");
  service.script({test::StandInReply::text("nowhere to paste this")});
  // A fresh desktop with no window: nothing has the keyboard focus.
  CoreRig rig(options());
  rig.start();
  rig.dictate(SPEAK);
  ASSERT_TRUE(rig.wait_status(1, DeliveryStatus::FOCUS_LOST, 15s)) << describe(rig.rows());
  EXPECT_EQ(rig.row(1)->error_code, ErrorCode::FOCUS_LOST);
  EXPECT_EQ(rig.row(1)->text_final->value(), "nowhere to paste this");
  EXPECT_EQ(x11test::read_clipboard(), "nowhere to paste this") << "left there for the user";
  EXPECT_EQ(rig.on_driver([&] { return rig.driver().pending_restores(); }), 0u)
      << "and no restore will take it away";
  // cues() returns a copy, so it is kept in a local: begin() and end() taken from two calls would
  // belong to different vectors.
  const auto cues = rig.cues();
  EXPECT_NE(std::find(cues.begin(), cues.end(), Cue::CLIPBOARD), cues.end());
  EXPECT_EQ(rig.notices(), std::vector<ErrorCode>{ErrorCode::FOCUS_LOST});
}

TEST_F(DriverEndToEnd, DoubleEscWhileRecordingCancelsWithoutARequest) {
  CoreRig rig(options());
  rig.start();
  rig.driver().post(ev::PressPTT{});
  ASSERT_TRUE(rig.wait_phase(Phase::Recording, 10s));
  // Lets some sound come in first, so the cancel has a recording to throw away.
  std::this_thread::sleep_for(500ms);
  rig.driver().post(ev::DoubleEsc{});
  ASSERT_TRUE(rig.wait_status(1, DeliveryStatus::CANCELLED, 10s));
  const auto row = rig.row(1);
  // A cancelled dictation still gets its row, but with no clip and a duration of zero.
  EXPECT_EQ(row->audio_path, std::nullopt);
  EXPECT_EQ(row->duration_ms, 0);
  // Idle: the cancelled dictation left no job that could still send.
  EXPECT_EQ(rig.driver().outstanding_jobs(), 0u);
  EXPECT_EQ(transcription_requests(service), 0);
  // Either a missing or an empty audio folder passes. The existence test comes first because
  // is_empty throws on a path that is not there.
  EXPECT_FALSE(std::filesystem::exists(rig.audio_dir()) &&
               !std::filesystem::is_empty(rig.audio_dir()))
      << "no clip was written";
  EXPECT_EQ(rig.driver().state()->phase, Phase::Idle);
}

TEST_F(DriverEndToEnd, TheLogNamesWhatHappenedButNeverTheWordsOrTheKey) {
  const std::string words = "the quartermaster hides the ledger";
  forbid_in_logs(words);
  // The 503 pushes the clip onto the retry track, whose log line is looked for below, and the
  // second reply then brings the words.
  service.script({test::StandInReply::with_status(503), test::StandInReply::text(words)});
  CoreRig rig({.folder = folder.path(), .service = &service, .desktop = false});
  rig.start();
  rig.dictate(SPEAK);
  ASSERT_TRUE(rig.wait_status(1, DeliveryStatus::WITHHELD, 20s));
  // The loop is ended before the files are read, so the driver thread writes nothing more while
  // they are searched.
  rig.stop();
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(log_folder()))
    text += test::read_text(entry.path());
  // This positive search comes first because an empty log would pass the two negative ones.
  EXPECT_NE(text.find("row 1 transcribed on the retry track"), std::string::npos)
      << "the driver did log";
  EXPECT_EQ(text.find(words), std::string::npos);
  EXPECT_EQ(text.find(TEST_API_KEY), std::string::npos);
}

TEST_F(DriverEndToEnd, TheCoreEndsTheRequestInFlightBeforeItsDriverGoes) {
  CoreRig rig({.folder = folder.path(), .service = nullptr, .desktop = false});
  // The provider exists only because service is null; with a service this pointer would be null.
  SilentProvider& provider = *rig.silent_provider();
  rig.start();
  rig.dictate(SPEAK);
  // The call must have begun before the loop is stopped, or there would be no request in flight to
  // end.
  ASSERT_TRUE(eventually([&] { return provider.calls() == 1; }, 15s));
  EXPECT_EQ(rig.driver().outstanding_jobs(), 1u);
  rig.stop();

  // The provider is still waiting: only the abort ends its call.
  rig.core().stop_transcriptions();
  EXPECT_TRUE(provider.aborted());
  EXPECT_EQ(rig.driver().outstanding_jobs(), 0u) << "nothing left that could reach the driver";
  // The loop has been joined, so this reads the store directly on the test's thread.
  const auto row = rig.row(1);
  ASSERT_TRUE(row);
  // The aborted call must not mark the row as failed: this is the status the start-up re-queue
  // picks up, as the crash test shows.
  EXPECT_EQ(row->delivery_status, DeliveryStatus::PENDING_TRANSCRIBE)
      << "the row waits for the next start";
}

}  // namespace
}  // namespace sorrelvox::e2e
