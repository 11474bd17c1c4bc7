/*
 * Tests how Focus turns raw window queries into a Target and judges whether that target can be
 * typed into. A capture starts at the foreground window, follows it to its focused control and
 * owning process, and leaves absent whatever cannot be read. Elevation of the target is weighed
 * against our own, which is asked once and then remembered. The later tests compare a saved Target
 * with the window now in front and try to bring it back.
 */
#include "core/insert/focus.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/insert/case_name.h"
#include "core/insert/fake_window_probe.h"

namespace sorrelvox {
namespace {

using platform::ElevationProbe;
using testing_support::FakeWindowProbe;

// The fixture sets up our own process as pid 1 and an editor as pid 40 whose window 100 has its
// focus in control 101. Nothing is in the foreground until a test chooses it, and probe comes
// before focus because focus is built on it.
class FocusTest : public testing::Test {
 protected:
  FakeWindowProbe probe;
  Focus focus{probe};

  void SetUp() override {
    probe.processes[1] = {"/usr/bin/sorrelvox", ElevationProbe::NOT_ELEVATED};
    probe.processes[40] = {"C:\\Program Files\\App\\Code.EXE", ElevationProbe::NOT_ELEVATED};
    probe.windows[100] = {40, "Chrome_WidgetWin_1", 101, false};
    probe.windows[101] = {40, "Chrome_RenderWidgetHostHWND", std::nullopt, false};
  }
};

TEST_F(FocusTest, CapturesEveryPartOfTheWindowInFront) {
  probe.foreground = 100;
  const auto target = focus.capture_target();
  ASSERT_TRUE(target);
  // The process name is the last part of the image path in lower case, so "C:\Program
  // Files\App\Code.EXE" is captured as "code.exe".
  EXPECT_EQ(*target, (Target{100, 101, 40, "code.exe", "Chrome_WidgetWin_1",
                             "Chrome_RenderWidgetHostHWND", false, false}));
}

// An empty foreground is an ordinary state, so the queries answer with nothing or false and do not
// throw.
TEST_F(FocusTest, NothingInFrontMeansNoTargetNoFocusAndNotElevated) {
  probe.foreground.reset();
  EXPECT_EQ(focus.capture_target(), std::nullopt);
  EXPECT_EQ(focus.current_focus_hwnd(), std::nullopt);
  EXPECT_FALSE(focus.foreground_is_elevated());
  EXPECT_FALSE(focus.foreground_out_of_reach());
}

TEST_F(FocusTest, PartsThatCannotBeReadStayAbsent) {
  // Pid 77 has no process entry, so its image path is absent and its elevation is UNKNOWN.
  probe.windows[200] = {77, std::nullopt, std::nullopt, false};
  probe.foreground = 200;
  const auto target = focus.capture_target();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->hwnd, 200);
  EXPECT_EQ(target->focus_hwnd, std::nullopt);
  EXPECT_EQ(target->focus_class, std::nullopt);
  EXPECT_EQ(target->window_class, std::nullopt);
  EXPECT_EQ(target->process_name, std::nullopt);
  EXPECT_FALSE(target->elevated);  // the process is unknown: not elevated
}

// The focus_class and password_style fields matter only if has_focus is true; otherwise no control
// is created for the window.
struct SecureCase {
  const char* name;
  std::optional<std::string> window_class;
  std::optional<std::string> focus_class;
  bool has_focus;
  bool password_style;
  bool secure;
};

class SecureTest : public FocusTest, public testing::WithParamInterface<SecureCase> {};

// Either sign is enough: the focused control has the password style, or the class of the window or
// of the control belongs to a credential prompt. A rich edit control without the style stays
// ordinary, so a text control's class alone does not make it secure.
TEST_P(SecureTest, PasswordControlsAndCredentialWindowsAreSecure) {
  const auto& c = GetParam();
  probe.windows[300] = {40, c.window_class, std::nullopt, false};
  if (c.has_focus) {
    probe.windows[300].focus = 301;
    probe.windows[301] = {40, c.focus_class, std::nullopt, c.password_style};
  }
  probe.foreground = 300;
  EXPECT_EQ(focus.capture_target()->secure, c.secure);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecureTest,
    testing::Values(
        SecureCase{"edit_with_password_style", "#32770", "Edit", true, true, true},
        SecureCase{"richedit_without_style", "WordPadClass", "RichEdit50W", true, false, false},
        SecureCase{"credential_dialog_without_focus", "Credential Dialog Xaml Host", std::nullopt,
                   false, false, true},
        SecureCase{"credential_class_on_focus", "Shell", "Credential Dialog Xaml Host", true, false,
                   true},
        SecureCase{"keyring_prompt", "Gcr-prompter", std::nullopt, false, false, true},
        SecureCase{"ordinary", "Notepad", "Edit", true, false, false},
        SecureCase{"no_focus_no_class", std::nullopt, std::nullopt, false, false, false}),
    testing_support::CaseName());

struct ElevationCase {
  const char* name;
  ElevationProbe answer;
  bool elevated;
};

class ElevationTest : public FocusTest, public testing::WithParamInterface<ElevationCase> {};

// A denied query counts as elevated, since a process that refuses to be examined is taken to run
// above us. UNKNOWN does not count, so a process that has just exited does not block delivery.
TEST_P(ElevationTest, OnlyADenialOrAYesCountsAsElevated) {
  const auto& c = GetParam();
  probe.processes[40].elevation = c.answer;
  // Denied access hides the image path as well, so the target has to be marked elevated even
  // though its process has no name.
  if (c.answer == ElevationProbe::ACCESS_DENIED) probe.processes[40].image.reset();
  probe.foreground = 100;
  const auto target = focus.capture_target();
  EXPECT_EQ(target->elevated, c.elevated);
  EXPECT_EQ(focus.foreground_is_elevated(), c.elevated);
  if (c.answer == ElevationProbe::ACCESS_DENIED) {
    EXPECT_EQ(target->process_name, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElevationTest,
    testing::Values(ElevationCase{"not_elevated", ElevationProbe::NOT_ELEVATED, false},
                    ElevationCase{"elevated", ElevationProbe::ELEVATED, true},
                    ElevationCase{"denied", ElevationProbe::ACCESS_DENIED, true},
                    ElevationCase{"exited_or_failed", ElevationProbe::UNKNOWN, false}),
    testing_support::CaseName());

struct ReachCase {
  const char* name;
  ElevationProbe self;
  bool target_elevated;
  bool out_of_reach;
};

class ReachTest : public FocusTest, public testing::WithParamInterface<ReachCase> {};

// Elevation is an obstacle only from below: the target must be elevated while we are not. Our own
// answer has to be set before the first call, because Focus keeps the first one it gets.
TEST_P(ReachTest, OnlyAnElevatedTargetAboveUsIsOutOfReach) {
  const auto& c = GetParam();
  probe.processes[1].elevation = c.self;
  EXPECT_EQ(focus.out_of_reach(c.target_elevated), c.out_of_reach);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReachTest,
    testing::Values(
        ReachCase{"elevated_target_plain_self", ElevationProbe::NOT_ELEVATED, true, true},
        ReachCase{"elevated_target_elevated_self", ElevationProbe::ELEVATED, true, false},
        ReachCase{"plain_target_plain_self", ElevationProbe::NOT_ELEVATED, false, false},
        ReachCase{"plain_target_elevated_self", ElevationProbe::ELEVATED, false, false}),
    testing_support::CaseName());

// Eight threads race for the first answer, yet the probe must run a single time. The last call,
// made after the process entry has changed, must still return the remembered false.
TEST_F(FocusTest, SelfElevationIsAskedOnceEvenFromManyThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { focus.self_is_elevated(); });
  for (auto& t : threads)
    t.join();
  probe.processes[1].elevation = ElevationProbe::ELEVATED;  // a later change is not seen
  EXPECT_FALSE(focus.self_is_elevated());
  // The probe counter covers the threads and the later call together, so 1 means that none of them
  // asked again.
  EXPECT_EQ(probe.elevation_probes, 1);
}

TEST_F(FocusTest, ForegroundOutOfReachCombinesBothAnswers) {
  probe.foreground = 100;
  probe.processes[40].elevation = ElevationProbe::ELEVATED;
  EXPECT_TRUE(focus.foreground_out_of_reach());
  // Process 40 is still elevated at this point. With pid 0 the window no longer leads to it, so
  // the target counts as not elevated and therefore within reach.
  probe.windows[100].pid = 0;  // no owner known
  EXPECT_FALSE(focus.foreground_out_of_reach());
}

TEST_F(FocusTest, StillFocusedComparesTheForegroundWithTheTargetWindow) {
  // Just the window handle is filled in, which shows that the comparison does not need the focused
  // control, the process or the class.
  const Target target{100};
  probe.foreground = 100;
  EXPECT_TRUE(focus.is_still_focused(target));
  probe.foreground = 555;
  EXPECT_FALSE(focus.is_still_focused(target));
  probe.foreground.reset();
  EXPECT_FALSE(focus.is_still_focused(target));
}

// bring_to_front reports nothing back, so success is read from the foreground afterwards. With
// front_obeys off, window 555 stays in front and the answer is false. The call count grows by one
// per attempt, so there is no hidden retry.
TEST_F(FocusTest, RestoreIsOneAttemptJudgedByWhatIsInFront) {
  const Target target{100};
  probe.foreground = 555;
  probe.front_obeys = false;  // the call "succeeds" but another window stays in front
  EXPECT_FALSE(focus.try_restore_focus(target));
  EXPECT_EQ(probe.bring_calls, 1);
  probe.front_obeys = true;
  EXPECT_TRUE(focus.try_restore_focus(target));
  EXPECT_EQ(probe.bring_calls, 2);
}

// Both kinds of slash separate path parts, a bare name passes through, and a path ending in a
// separator gives an empty name rather than the last directory.
TEST(ImageFileName, TakesTheLastPathPartLowerCased) {
  EXPECT_EQ(image_file_name("C:\\Program Files\\App\\Code.EXE"), "code.exe");
  EXPECT_EQ(image_file_name("/usr/bin/Xfce4-Terminal"), "xfce4-terminal");
  EXPECT_EQ(image_file_name("kitty"), "kitty");
  EXPECT_EQ(image_file_name("C:\\dir\\"), "");
}

}  // namespace
}  // namespace sorrelvox
