// The delivery path on a real X desktop: target capture, focus, the paste
// chord through XTest, the clipboard and verification through AT-SPI, against
// a window of another process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/assembly/core.h"
#include "core/insert/apprules.h"
#include "foreign_owner.h"
#include "platform/clock.h"
#include "platform/own_input.h"
#include "support/audio/virtual_audio.h"
#include "support/common/temp_dir.h"
#include "support/x11/raw_keys.h"
#include "support/x11/test_desktop.h"
#include "support/x11/text_window.h"

namespace sorrelvox {
namespace {

using namespace std::chrono_literals;
using x11test::TextWindow;

// The core opens the sound system too; it gets a private one without
// devices instead of whatever this machine has.
void no_sound_devices() {
  static test_audio::VirtualAudio quiet;
  static const bool installed = (quiet.install(), true);
  (void)installed;
}

CoreOptions delivery_core(const std::filesystem::path& folder) {
  no_sound_devices();
  CoreOptions options;
  options.folders = platform::UserFolders{folder, folder};
  options.start_logging = false;
  return options;
}

// The whole delivery stack of the core: the program's own Core, on the test
// desktop, which is this process's display.
class Delivery : public testing::Test {
 protected:
  x11test::TestDesktop& desktop = x11test::TestDesktop::get();
  test::TempDir folder;
  Core core{delivery_core(folder.path())};
  DeliveryStack& stack = *core.delivery();
  platform::SyntheticInput& input = stack.input();
  Clipboard& clipboard = stack.clipboard();
  Focus& focus = stack.focus();
  platform::DocumentAccess& documents = stack.documents();
  Inserter& inserter = stack.inserter();

  // Writes as the driver does: the rule's text form, then the clipboard.
  InsertReport deliver(const Target& target, const std::string& words) {
    const std::string text = prepare_text(words, rule_for(target));
    const auto snapshot = clipboard.write(text);
    return inserter.insert(target, snapshot, text);
  }

  // The accessibility layer learns about a new window a moment after it
  // shows; a target captured before that could not tell a password field.
  void wait_until_readable(const TextWindow& window) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!documents.read(window.window(), false) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
  }
};

TEST_F(Delivery, CapturesTheFocusedWindowOfAnotherProcess) {
  TextWindow window;
  ASSERT_TRUE(window.focus());
  const auto target = focus.capture_target();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->hwnd, window.window());
  EXPECT_EQ(target->pid, window.pid());
  EXPECT_EQ(target->process_name, "sv_test_textwin");
  ASSERT_TRUE(target->window_class);
  EXPECT_FALSE(target->window_class->empty());
  EXPECT_FALSE(target->secure);
  // The same user as the test: elevated only when that user is root, and
  // then so are we, so it stays within reach.
  EXPECT_EQ(target->elevated, geteuid() == 0);
  EXPECT_FALSE(focus.out_of_reach(target->elevated));
  EXPECT_TRUE(focus.is_still_focused(*target));
  EXPECT_FALSE(focus.foreground_out_of_reach());
}

TEST_F(Delivery, NoFocusedWindowMeansNoTarget) {
  x11test::set_input_focus(1);  // PointerRoot: nothing has the keyboard
  EXPECT_EQ(focus.capture_target(), std::nullopt);
  EXPECT_EQ(focus.current_focus_hwnd(), std::nullopt);
  EXPECT_FALSE(focus.foreground_is_elevated());
}

TEST_F(Delivery, APasswordFieldIsSecureAndNothingIsPasted) {
  TextWindow window({.password = true});
  ASSERT_TRUE(window.focus());
  wait_until_readable(window);
  const auto target = focus.capture_target();
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->secure);
  const std::uint64_t keys_before = platform::own_input_ledger().noted();
  const auto report = deliver(*target, "hunter2");
  ASSERT_TRUE(report.failure);
  EXPECT_EQ(report.failure->status, DeliveryStatus::BLOCKED_SECURE);
  EXPECT_EQ(platform::own_input_ledger().noted(), keys_before) << "no key was sent";
  EXPECT_EQ(window.text(), "");
}

TEST_F(Delivery, ThePasteChordLandsTheTextInTheFieldAndIsVerified) {
  TextWindow window;
  ASSERT_TRUE(window.focus());
  wait_until_readable(window);
  const auto target = focus.capture_target();
  ASSERT_TRUE(target);
  const std::string words = "Grüße aus Köln, привет ✓";
  const auto report = deliver(*target, words);
  EXPECT_TRUE(report.ok) << (report.failure ? report.failure->detail : "");
  EXPECT_EQ(report.status, DeliveryStatus::INSERTED);
  EXPECT_TRUE(window.wait_for_text(words));
}

// A field that takes the focus again keeps its text and caret: a second
// dictation into it lands after the first, as the user left it.
TEST_F(Delivery, AFieldFocusedAgainTakesTheNextTextAfterItsOwn) {
  TextWindow window;
  ASSERT_TRUE(window.focus());
  wait_until_readable(window);
  auto target = focus.capture_target();
  ASSERT_TRUE(target);
  EXPECT_EQ(deliver(*target, "Alpha one.").status, DeliveryStatus::INSERTED);
  ASSERT_TRUE(window.wait_for_text("Alpha one."));

  TextWindow other;
  ASSERT_TRUE(other.focus());
  ASSERT_TRUE(window.focus());
  target = focus.capture_target();
  ASSERT_TRUE(target);
  EXPECT_EQ(deliver(*target, "Gamma three.").status, DeliveryStatus::INSERTED);
  EXPECT_TRUE(window.wait_for_text("Alpha one.Gamma three.")) << window.text();
}

TEST_F(Delivery, TextGoesInAtTheCaretAndOverTheSelection) {
  TextWindow window({.text = "abcdef"});
  ASSERT_TRUE(window.focus());
  wait_until_readable(window);
  window.set_caret(3);
  const auto target = focus.capture_target();
  ASSERT_TRUE(target);
  EXPECT_EQ(deliver(*target, "XY").status, DeliveryStatus::INSERTED);
  EXPECT_TRUE(window.wait_for_text("abcXYdef"));
  window.select(5, 8);  // "def"
  EXPECT_EQ(deliver(*target, "Z").status, DeliveryStatus::INSERTED);
  EXPECT_TRUE(window.wait_for_text("abcXYZ"));
}

TEST_F(Delivery, TheAccessibleReaderSeesTextAndSelectionStart) {
  TextWindow window({.text = "héllo wörld"});
  ASSERT_TRUE(window.focus());
  wait_until_readable(window);
  window.set_caret(4);
  auto read = documents.read(window.window(), true);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "héllo wörld");
  EXPECT_EQ(read->selection_start, 4u);
  window.select(2, 7);
  read = documents.read(window.window(), true);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->selection_start, 2u);
  AccessibleDocumentReader reader(documents);
  const auto baseline = reader.read_baseline(window.window());
  ASSERT_TRUE(baseline);
  EXPECT_EQ(baseline->text.substr(*baseline->caret_offset), "llo wörld");
}

TEST_F(Delivery, ATerminalClassGetsItsChordAndFoldedNewlines) {
  TextWindow window;
  ASSERT_TRUE(window.focus());
  x11test::set_wm_class(window.window(), "xterm", "XTerm");
  const auto target = focus.capture_target();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->window_class, "XTerm");
  EXPECT_EQ(rule_for(*target), MINTTY_RULE);  // Shift+Insert, which the field also takes
  const auto report = deliver(*target, "ls -la\nrm -rf build\n");
  EXPECT_TRUE(report.ok);
  EXPECT_TRUE(window.wait_for_text("ls -la rm -rf build "));
  // xterm itself would paste PRIMARY on Shift+Insert: it holds our text too.
  EXPECT_EQ(x11test::read_clipboard("UTF8_STRING", "primary"), "ls -la rm -rf build ");
}

TEST_F(Delivery, FocusIsBroughtBackOnceWhenTheUserMovedAway) {
  TextWindow first;
  TextWindow second;
  ASSERT_TRUE(first.focus());
  const auto target = focus.capture_target();
  ASSERT_TRUE(target);
  ASSERT_TRUE(second.focus());
  EXPECT_FALSE(focus.is_still_focused(*target));
  EXPECT_TRUE(deliver(*target, "back home").ok);
  EXPECT_TRUE(first.wait_for_text("back home"));
  EXPECT_EQ(second.text(), "");
}

TEST_F(Delivery, AClipboardReplacedBeforeThePasteCancelsIt) {
  TextWindow window;
  ASSERT_TRUE(window.focus());
  const auto target = focus.capture_target();
  ASSERT_TRUE(target);
  const auto snapshot = clipboard.write("dictated");
  x11test::ForeignOwner other("copied by the user");
  ASSERT_TRUE(other.took_ownership());
  const std::uint64_t keys_before = platform::own_input_ledger().noted();
  const auto report = inserter.insert(*target, snapshot, std::string("dictated"));
  ASSERT_TRUE(report.failure);
  EXPECT_EQ(report.failure->status, DeliveryStatus::LEFT_ON_CLIPBOARD);
  EXPECT_EQ(platform::own_input_ledger().noted(), keys_before) << "no key was sent";
  EXPECT_EQ(window.text(), "");
}

TEST_F(Delivery, APasteIsFollowedByARestoreOfTheUsersClipboard) {
  x11test::ForeignOwner user("the user's own copy");
  ASSERT_TRUE(user.took_ownership());
  TextWindow window;
  ASSERT_TRUE(window.focus());
  const auto target = focus.capture_target();
  ASSERT_TRUE(target);
  const auto snapshot = clipboard.write("dictated");
  EXPECT_TRUE(inserter.insert(*target, snapshot, std::string("dictated")).ok);
  EXPECT_TRUE(window.wait_for_text("dictated"));
  EXPECT_TRUE(clipboard.restore(snapshot));
  EXPECT_EQ(x11test::read_clipboard(), "the user's own copy");
}

TEST_F(Delivery, HeldModifiersAreSeenAndReleasedOnesAreNot) {
  EXPECT_FALSE(input.modifiers_down());
  const platform::KeyEvent shift_down[] = {{platform::VKEY_SHIFT, true}};
  const platform::KeyEvent shift_up[] = {{platform::VKEY_SHIFT, false}};
  input.send_keys(shift_down);
  EXPECT_TRUE(input.modifiers_down());
  input.send_keys(shift_up);
  EXPECT_FALSE(input.modifiers_down());
}

TEST_F(Delivery, OwnSyntheticKeysAreRecognisedAndOthersAreNot) {
  platform::OwnInputLedger& ledger = platform::own_input_ledger();
  const platform::Clock& clock = platform::system_clock();
  x11test::RawKeyListener listener([&](int keycode, bool pressed, const std::string& source) {
    // What the hook layer does: only injected input can be ours.
    return source.find("XTEST") != std::string::npos &&
           ledger.claim(static_cast<std::uint32_t>(keycode), pressed, clock.monotonic_ms());
  });
  send_paste_chord(input, PasteChord::CTRL_V);
  const auto ours = listener.wait_for(4, 5s);
  ASSERT_EQ(ours.size(), 4u);
  for (const auto& key : ours) {
    EXPECT_TRUE(key.claimed) << key.keycode;
    EXPECT_NE(key.source_name.find("XTEST"), std::string::npos) << key.source_name;
  }
  EXPECT_TRUE(ours[0].pressed && ours[1].pressed && !ours[2].pressed && !ours[3].pressed);

  // The same chord from another XTest client is not ours.
  ASSERT_TRUE(x11test::run_and_capture({"xdotool", "key", "ctrl+v"}));
  const auto all = listener.wait_for(8, 5s);
  ASSERT_GE(all.size(), 8u);
  for (std::size_t i = 4; i < all.size(); ++i)
    EXPECT_FALSE(all[i].claimed) << all[i].keycode;
}

}  // namespace
}  // namespace sorrelvox
