#pragma once

// The hotkey capture dialog's behaviour apart from its widgets: it asks the
// core to capture one slot of one action, and ends on the core's push, on
// the core's refusal to start, or on the user's Cancel. It reads no input and
// keeps no timer: the time-out and the release on a broken pipe are the
// core's.
//
// Thread rule: GUI thread only. Failure form: nothing throws for any reply
// or push; every outcome ends as a finish with OK or Cancel.

#include <optional>
#include <string>

#include "ui/message.h"
#include "ui/window_link.h"

namespace sorrelvox::ui {

enum class CaptureOutcome { OK, CANCEL };

class HotkeyCaptureView {
 public:
  virtual ~HotkeyCaptureView() = default;
  // Ends the dialog (its modal loop, or hides it) with `outcome`.
  virtual void finish(CaptureOutcome outcome) = 0;
};

class HotkeyCapturePresenter {
 public:
  HotkeyCapturePresenter(UiController& controller, HotkeyCaptureView& view, std::string action,
                         std::optional<int> slot);
  HotkeyCapturePresenter(const HotkeyCapturePresenter&) = delete;
  HotkeyCapturePresenter& operator=(const HotkeyCapturePresenter&) = delete;

  // Takes the `on_hotkey_captured` seat and sends `capture_hotkey_start`.
  void start();
  // The Cancel button or the close box: `capture_hotkey_stop`, then Cancel.
  void on_cancel();

  // The frame that ended the capture (the push, or the refusal of the start);
  // absent while it runs and after a Cancel.
  const std::optional<Message>& captured() const { return captured_; }
  // `captured`'s error code, when it carries one as text.
  std::optional<std::string> error() const;
  std::optional<CaptureOutcome> outcome() const { return outcome_; }

 private:
  void on_start_reply(const Message& reply);
  void on_push(const Message& push);
  void finish(CaptureOutcome outcome);

  WindowLink link_;
  HotkeyCaptureView& view_;
  std::string action_;
  std::optional<int> slot_;
  std::optional<Message> captured_;
  std::optional<CaptureOutcome> outcome_;
};

}  // namespace sorrelvox::ui
