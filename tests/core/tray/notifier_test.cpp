/*
 * Checks how Notifier turns an error code into a log line and, where a tray is attached and the
 * code is not quiet, a balloon with title, text and level. A recording sink takes the place of the
 * tray, and the log capture shows the codes that were reported. The fixture fixes the language to
 * English because the expected texts are translated ones.
 */
#include "core/tray/notifier.h"

#include <gtest/gtest.h>

#include "i18n/translate.h"
#include "support/log/capture.h"

namespace sorrelvox {
namespace {

struct RecordingSink final : Notifier::Sink {
  struct Shown {
    std::string title;
    std::string text;
    std::string level;
  };
  std::vector<Shown> shown;
  bool notify(std::string_view title, std::string_view text, std::string_view level) override {
    // The views are copied into strings, since what they point to need not outlive the call.
    shown.push_back({std::string(title), std::string(text), std::string(level)});
    return true;
  }
};

class NotifierTest : public ::testing::Test {
 protected:
  // set_language returns the language it replaces, which TearDown puts back so that other tests in
  // the process are not affected.
  void SetUp() override { previous_ = std::string(i18n::set_language("en")); }
  void TearDown() override { i18n::set_language(previous_); }
  std::string previous_;
};

TEST_F(NotifierTest, ShowsTheCodesTitleAndLineAtItsLevel) {
  log::ScopedCapture capture(log::Level::INFO);
  RecordingSink sink;
  Notifier notifier;
  notifier.set_tray(&sink);
  notifier.notify(ErrorCode::NETWORK_DOWN);
  notifier.notify(ErrorCode::PASTE_FAILED);
  ASSERT_EQ(sink.shown.size(), 2u);
  EXPECT_EQ(sink.shown[0].title, "No connection");
  EXPECT_EQ(sink.shown[0].text, "Recordings are saved; they transcribe once you are online");
  EXPECT_EQ(sink.shown[0].level, "warning");
  EXPECT_EQ(sink.shown[1].title, "Paste failed");
  EXPECT_EQ(sink.shown[1].level, "error");
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"notify network_down", "notify paste_failed"}));
}

TEST_F(NotifierTest, HookDeadAndAMissingTrayOnlyLog) {
  log::ScopedCapture capture(log::Level::INFO);
  Notifier notifier;
  notifier.notify(ErrorCode::MIC_DENIED);  // no tray yet
  // Attached after the first notify: the sink must stay empty, so a notice raised without a tray
  // is not delivered later.
  RecordingSink sink;
  notifier.set_tray(&sink);
  // A tray is attached now, yet a quiet code still stops at the log.
  notifier.notify(ErrorCode::HOOK_DEAD);
  EXPECT_TRUE(sink.shown.empty());
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"notify mic_denied", "notify hook_dead"}));
}

TEST(NotifyLevel, WarningsAreTheCodesAUserCanWaitOutOrPasteAround) {
  // A new error code belongs in one of these two lists, or its level goes unchecked.
  const ErrorCode warnings[] = {ErrorCode::NETWORK_DOWN,   ErrorCode::RATE_LIMITED,
                                ErrorCode::PROVIDER_ERROR, ErrorCode::FOCUS_LOST,
                                ErrorCode::SECURE_FIELD,   ErrorCode::CLIP_TOO_LONG,
                                ErrorCode::CLIPBOARD_BUSY, ErrorCode::WINDOW_ELEVATED};
  const ErrorCode errors[] = {ErrorCode::MIC_DENIED,   ErrorCode::MIC_BUSY,
                              ErrorCode::NO_API_KEY,   ErrorCode::KEY_INVALID,
                              ErrorCode::PASTE_FAILED, ErrorCode::HOOK_DEAD};
  for (const ErrorCode code : warnings)
    EXPECT_EQ(notify_level_for(code), "warning") << to_string(code);
  for (const ErrorCode code : errors)
    EXPECT_EQ(notify_level_for(code), "error") << to_string(code);
  // Being quiet is separate from the level: HOOK_DEAD is rated "error" above and still shows no
  // balloon.
  EXPECT_TRUE(is_quiet(ErrorCode::HOOK_DEAD));
  EXPECT_FALSE(is_quiet(ErrorCode::MIC_BUSY));
}

}  // namespace
}  // namespace sorrelvox
