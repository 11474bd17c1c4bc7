/*
 * Runs the hotkey actions for pasting, copying, toggling and opening the window against in-memory
 * fakes. An action may post its work as jobs, which press runs to the end before a test looks at
 * the inserted text and the cues. A paste of an old row, or into a terminal, warns at first and
 * goes through when the same press is repeated in time.
 */
#include "core/hotkeys/hotkey_actions.h"

#include <gtest/gtest.h>

#include <deque>

namespace sorrelvox {
namespace {

// The wall clock is this base plus now_, so moving now_ ages the row and runs down the
// confirmation time together.
constexpr std::int64_t NOW_WALL = 1'700'000'000'000;

class ActionsRig : public ::testing::Test {
 public:
  ActionsRig()
      : actions_({.post_job = [this](std::function<void()> fn) { jobs_.push_back(std::move(fn)); },
                  .last_shown = [this] { return row_; },
                  .capture_target = [this] { return target_; },
                  .write_clipboard =
                      [this](std::string_view text) {
                        // Throws before recording the text, so a busy clipboard leaves clipboard_
                        // unchanged.
                        if (clipboard_busy_) throw std::runtime_error("busy");
                        clipboard_.emplace_back(text);
                        return ClipboardSnapshot{};
                      },
                  .insert =
                      [this](const Target&, const ClipboardSnapshot&, std::string_view text) {
                        inserted_.emplace_back(text);
                        return InsertReport{.ok = insert_ok_};
                      },
                  .play_cue = [this](Cue cue) { cues_.push_back(cue); },
                  .now_ms = [this] { return now_; },
                  .wall_ms = [this] { return NOW_WALL + now_; },
                  .toggle = [this] { ++toggles_; },
                  .show_window = nullptr}) {
    // With now_ at 1000, this row is one second old, which is fresh enough to paste without a
    // warning.
    row_ = HistoryRow{};
    row_->id = 7;
    row_->created_at = NOW_WALL;
    row_->text_final = Transcript("one\ntwo");
    Target window;
    window.hwnd = 42;
    window.process_name = "gedit";
    target_ = window;
  }

  // Loops until the queue is empty, so jobs posted by other jobs also finish before it returns.
  void press(Action action) {
    actions_.on_action(action);
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
  }

  std::deque<std::function<void()>> jobs_;
  std::optional<HistoryRow> row_;
  std::optional<Target> target_;
  bool clipboard_busy_ = false;
  bool insert_ok_ = true;
  std::int64_t now_ = 1000;
  int toggles_ = 0;
  std::vector<std::string> clipboard_;
  std::vector<std::string> inserted_;
  std::vector<Cue> cues_;
  // Declared last because its callbacks use the members above, which are thus built before it and
  // destroyed after it.
  HotkeyActions actions_;
};

TEST_F(ActionsRig, AFreshRowIsPastedAtOnceAndPlaysNothing) {
  press(Action::PASTE_LAST);
  EXPECT_EQ(inserted_, std::vector<std::string>{"one\ntwo"});
  EXPECT_TRUE(cues_.empty());
}

TEST_F(ActionsRig, AnOldRowWaitsForTheSameChordWithinTenSeconds) {
  // Counted back from the current wall time, the row is exactly three minutes old at the first
  // press.
  row_->created_at = NOW_WALL + now_ - 3 * 60 * 1000;
  press(Action::PASTE_LAST);
  EXPECT_EQ(cues_, std::vector<Cue>{Cue::WARN});
  EXPECT_TRUE(inserted_.empty());
  // Five seconds lie within the ten allowed, so this press confirms the warning and pastes.
  now_ += 5000;
  press(Action::PASTE_LAST);
  EXPECT_EQ(inserted_.size(), 1u);
  // The paste has used up the confirmation, so the old row has to warn again.
  now_ += 11000;
  press(Action::PASTE_LAST);  // a new confirmation is needed
  EXPECT_EQ(cues_, (std::vector<Cue>{Cue::WARN, Cue::WARN}));
  // One millisecond past the ten seconds, the press counts as a first one and warns instead of
  // pasting.
  now_ += 10001;
  press(Action::PASTE_LAST);  // too late: warns again
  EXPECT_EQ(cues_.size(), 3u);
  EXPECT_EQ(inserted_.size(), 1u);
}

TEST_F(ActionsRig, ATerminalWarnsFirstThenPastesFlattened) {
  // The row is still fresh, so the target alone causes the warning. The line break becomes a
  // space, since a shell could run the first line as soon as it arrives.
  target_->process_name = "xterm";
  press(Action::PASTE_LAST);
  EXPECT_EQ(cues_, std::vector<Cue>{Cue::WARN});
  press(Action::PASTE_LAST);
  EXPECT_EQ(inserted_, std::vector<std::string>{"one two"});
}

TEST_F(ActionsRig, WhatHappensWithoutARowAWindowOrAClipboard) {
  // Each case starts from a working setup, set breaks one part of it, and cues is the full list of
  // sounds expected.
  struct Case {
    const char* name;
    std::function<void(ActionsRig&)> set;
    Action action;
    std::vector<Cue> cues;
  };
  // The cue tells failures apart: REJECT when there is no text, ERROR when the clipboard write
  // throws, and CLIPBOARD when a paste has no window or is not confirmed.
  const Case cases[] = {
      {"empty history", [](ActionsRig& r) { r.row_.reset(); }, Action::PASTE_LAST, {Cue::REJECT}},
      {"both texts empty",
       [](ActionsRig& r) {
         // A text that is present but empty counts as no text, even when both are set.
         r.row_->text_final = Transcript("");
         r.row_->text_raw = Transcript("");
       },
       Action::COPY_LAST,
       {Cue::REJECT}},
      {"raw text used",
       [](ActionsRig& r) {
         // The raw text steps in when the final one is absent.
         r.row_->text_final.reset();
         r.row_->text_raw = Transcript("x");
       },
       Action::COPY_LAST,
       {Cue::CLIPBOARD}},
      {"no window", [](ActionsRig& r) { r.target_.reset(); }, Action::PASTE_LAST, {Cue::CLIPBOARD}},
      {"busy clipboard",
       [](ActionsRig& r) { r.clipboard_busy_ = true; },
       Action::PASTE_LAST,
       {Cue::ERROR}},
      {"busy clipboard on copy",
       [](ActionsRig& r) { r.clipboard_busy_ = true; },
       Action::COPY_LAST,
       {Cue::ERROR}},
      {"paste not confirmed",
       [](ActionsRig& r) { r.insert_ok_ = false; },
       Action::PASTE_LAST,
       {Cue::CLIPBOARD}},
  };
  for (const Case& c : cases) {
    ActionsRig& rig = *this;
    // One fixture object serves the whole table, so what an earlier case changed is put back by
    // hand before set runs.
    cues_.clear();
    row_ = HistoryRow{};
    row_->id = 7;
    row_->created_at = NOW_WALL;
    row_->text_final = Transcript("one\ntwo");
    target_ = Target{.hwnd = 42, .process_name = "gedit"};
    clipboard_busy_ = false;
    insert_ok_ = true;
    c.set(rig);
    press(c.action);
    EXPECT_EQ(cues_, c.cues) << c.name;
  }
}

TEST_F(ActionsRig, ToggleAndWindowUseTheirCollaboratorsWhenPresent) {
  press(Action::TOGGLE);
  // show_window is null in this rig, and calling an empty std::function would throw, so the action
  // has to check for it first.
  press(Action::WINDOW);  // no collaborator: nothing happens
  EXPECT_EQ(toggles_, 1);
  EXPECT_TRUE(cues_.empty());
}

}  // namespace
}  // namespace sorrelvox
