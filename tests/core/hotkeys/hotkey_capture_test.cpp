/*
 * Checks the recording of a new hotkey, from the start request to the stored binding and the frame
 * that reports it. A start switches the hook into capture mode; a usable key, a refused key, Esc,
 * a stop request, a lost connection or a timeout switches it off again. Requests and key events go
 * through the job queue, so the helpers drain it before a test looks at the result. Bindings are
 * stored by the real apply_captured_binding in an in-memory configuration.
 */
#include "core/hotkeys/hotkey_capture.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "core/hooks/binding_wire.h"
#include "core/hotkeys/capture_messages.h"
#include "core/hotkeys/captured_binding.h"

namespace sorrelvox {
namespace {

using ipc::Message;

// The driver thread as the capture sees it: posted jobs, timers on a fake
// clock, the capture mode, a stored configuration and the frames sent.
class CaptureRig : public ::testing::Test {
 protected:
  CaptureRig()
      : capture_({.post_job = [this](std::function<void()> fn) { jobs_.push_back(std::move(fn)); },
                  .schedule_at =
                      [this](std::int64_t at, std::function<void()> fn) {
                        // Several captures started at the same fake time have the same due time,
                        // so a multimap is needed; a plain map would drop the later timers.
                        timers_.emplace(at, std::move(fn));
                      },
                  .now_ms = [this] { return now_; },
                  .begin_capture = [this] { capturing_ = true; },
                  .end_capture = [this] { capturing_ = false; },
                  .apply_binding =
                      [this](Action action, std::optional<int> slot, const Binding& binding) {
                        // save_ is passed anew on each call, so a test can swap in a failing one
                        // after construction. The null stands where a live driver would receive
                        // the new table.
                        return apply_captured_binding(config_, save_, nullptr, action, slot,
                                                      binding);
                      },
                  .send =
                      [this](const Message& m) {
                        sent_.push_back(m);
                        return true;
                      }}) {}

  void drain() {
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
  }
  // Moves the clock first, then runs due timers in order of time. It does not drain the job queue,
  // so the tests using it expect a timeout to end the capture within the timer itself.
  void advance_to(std::int64_t t) {
    now_ = t;
    while (!timers_.empty() && timers_.begin()->first <= now_) {
      auto node = timers_.extract(timers_.begin());
      node.mapped()();
    }
  }
  Message last() {
    EXPECT_FALSE(sent_.empty());
    // An empty list yields a null message after the failed expectation, because back() on an empty
    // vector is undefined.
    return sent_.empty() ? Message() : sent_.back();
  }
  void key(KeyCode code, int mods, EdgeEvent kind = EdgeEvent::CAPTURE) {
    capture_.on_capture_event(kind, code, mods);
    drain();
  }
  void start(const Message& action, const Message& slot = nullptr) {
    capture_.start(1, action, slot);
    drain();
  }

  std::deque<std::function<void()>> jobs_;
  std::multimap<std::int64_t, std::function<void()>> timers_;
  std::int64_t now_ = 1000;
  bool capturing_ = false;
  Config config_;
  std::function<void(Config&)> save_ = [](Config&) {};
  std::vector<Message> sent_;
  // Declared last, so the queues, clock and configuration its callbacks reach exist before it and
  // outlive it.
  HotkeyCapture capture_;
};

TEST_F(CaptureRig, StartIsRefusedForABadActionOrSlotAndWhileBusy) {
  struct Case {
    Message action;
    Message slot;
    const char* error;
  };
  // A null slot means none was chosen. 4 and -1 are out of range, while true, "1" and 1.5 are
  // refused for their type and not converted to a number.
  const Case cases[] = {{"dictation", nullptr, "bad_action"}, {42, nullptr, "bad_action"},
                        {"toggle", true, "bad_slot"},         {"toggle", 4, "bad_slot"},
                        {"toggle", "1", "bad_slot"},          {"toggle", -1, "bad_slot"},
                        {"toggle", 1.5, "bad_slot"}};
  for (const Case& c : cases) {
    start(c.action, c.slot);
    EXPECT_EQ(last(), ipc::reply(1, std::nullopt, c.error)) << c.action << " " << c.slot;
    EXPECT_FALSE(capturing_);
  }
  start("toggle", 3);
  EXPECT_EQ(last(), ipc::reply(1));
  EXPECT_TRUE(capturing_);
  // The refused second start must not disturb the first capture, which stays active.
  start("window");
  EXPECT_EQ(last(), ipc::reply(1, std::nullopt, "busy"));
  EXPECT_TRUE(capture_.active());
}

TEST_F(CaptureRig, WinThenWIsOneBindingStoredAndReported) {
  start("window");
  key(VK_LWIN, 0);  // the hook swallows a lone modifier without an event,
                    // but one that does arrive is no capture either
  EXPECT_TRUE(capture_.active());
  // The event carries the held modifiers with the key, so this one event completes the binding and
  // ends the capture.
  key('W', MOD_WIN);
  EXPECT_FALSE(capturing_);
  const Message push = last();
  EXPECT_EQ(push["type"], "hotkey_captured");
  EXPECT_EQ(push["action"], "window");
  EXPECT_EQ(push["binding"], "win+w");
  EXPECT_EQ(push["display"], "Win + W");
  // No slot was given, so the new binding joins the existing one at the end of the list.
  EXPECT_EQ(push["bindings"], Message::array({"ctrl+alt+b", "win+w"}));
  // 87 is W by itself; the Win modifier is not listed among the codes.
  EXPECT_EQ(push["codes"], Message::array({87}));
  EXPECT_EQ(config_.bindings["window"], (std::vector<std::string>{"ctrl+alt+b", "win+w"}));
}

TEST_F(CaptureRig, SlotsReplaceInsideTheListAndAppendPastIt) {
  config_.bindings["toggle"] = {"f9", "f10"};
  // Slots count from 0, so slot 1 replaces f10 and leaves f9 in place.
  start("toggle", 1);
  key(112 + 10, 0);  // F11
  EXPECT_EQ(config_.bindings["toggle"], (std::vector<std::string>{"f9", "f11"}));
  // Slot 3 lies past the two entries, so F12 is appended as the third and no gap is left.
  start("toggle", 3);
  key(112 + 11, 0);  // F12
  EXPECT_EQ(config_.bindings["toggle"], (std::vector<std::string>{"f9", "f11", "f12"}));
}

TEST_F(CaptureRig, RefusalsEndTheCaptureWithAnEmptyPushAndStoreNothing) {
  struct Case {
    const char* action;
    KeyCode code;
    int mods;
    const char* error;
  };
  // Four entries fill the list, which makes Q one too many; ctrl+alt+d is also what the duplicate
  // case collides with.
  config_.bindings["ptt"] = {"ctrl+alt+d", "mouse4", "f1", "f2"};
  const Case cases[] = {
      {"ptt", 'Q', MOD_CTRL, "too_many"},                // a fifth entry
      {"toggle", 'D', MOD_CTRL | MOD_ALT, "duplicate"},  // held by ptt
      {"toggle", VK_DELETE, MOD_CTRL | MOD_ALT, "reserved"},
      {"toggle", 4096, 0, "unhookable"},
      {"toggle", 300, 0, "range"},
  };
  // Copied after the setup, so each refusal is compared against the full set of bindings and not
  // just the action's own list.
  const WireBindings before = config_.bindings;
  for (const Case& c : cases) {
    // This start also depends on the previous refusal having ended its capture; otherwise it would
    // be answered with "busy".
    start(c.action);
    key(c.code, c.mods);
    EXPECT_FALSE(capturing_) << c.error;
    EXPECT_EQ(last(), hotkey_captured_empty(c.action, c.error)) << c.error;
    EXPECT_EQ(config_.bindings, before) << c.error;
  }
}

TEST_F(CaptureRig, AFailedSaveLeavesThePreviousBindingsAndSaysStoreFailed) {
  // The save fails after the key was accepted, so the in-memory configuration must still hold the
  // old bindings, or it would disagree with what is stored.
  save_ = [](Config&) { throw std::runtime_error("disk full"); };
  const WireBindings before = config_.bindings;
  start("toggle");
  key('K', MOD_CTRL | MOD_ALT);
  EXPECT_EQ(last()["error"], "store_failed");
  EXPECT_EQ(config_.bindings, before);
}

TEST_F(CaptureRig, EscStopTimeoutAndABrokenPipeEachEndIt) {
  start("toggle");
  key(CODE_ESC, 0, EdgeEvent::CAPTURE_CANCEL);
  EXPECT_FALSE(capturing_);
  // A cancel by Esc sends the same empty push as a refusal, but without an error.
  EXPECT_EQ(last(), hotkey_captured_empty("toggle"));

  start("toggle");
  // Stopping is answered under its own request id, 7, and that reply is the last frame: no empty
  // push follows it.
  capture_.stop(7);
  drain();
  EXPECT_FALSE(capturing_);
  EXPECT_EQ(last(), ipc::reply(7));

  start("toggle");
  // Counted after the reply to start, so any further frame would come from the disconnect.
  const auto frames = sent_.size();
  capture_.cancel_on_disconnect();
  drain();
  EXPECT_FALSE(capturing_);
  EXPECT_EQ(sent_.size(), frames);  // nobody left to tell

  // A timeout of an earlier capture that fires during a later one changes
  // nothing; the later one's own timeout ends it.
  now_ = 5000;
  start("copy_last");
  // The three captures above began at 1000 and ended early, but their timers are still queued and
  // fire here, while copy_last has 4000 ms left.
  advance_to(1000 + CAPTURE_TIMEOUT_MS);
  EXPECT_TRUE(capturing_);
  // One millisecond before its own deadline the capture must still be running.
  advance_to(5000 + CAPTURE_TIMEOUT_MS - 1);
  EXPECT_TRUE(capturing_);
  advance_to(5000 + CAPTURE_TIMEOUT_MS);
  EXPECT_FALSE(capturing_);
  EXPECT_EQ(last(), hotkey_captured_empty("copy_last"));
  // Events after the end are ignored.
  const auto after = sent_.size();
  // With no capture active the key is dropped, so neither a push nor an error goes out.
  key('K', MOD_CTRL);
  EXPECT_EQ(sent_.size(), after);
}

}  // namespace
}  // namespace sorrelvox
