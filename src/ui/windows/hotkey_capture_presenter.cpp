/*
 * Runs a single capture, from the start request to exactly one outcome. The push, a refused start
 * and the user's Cancel all end in finish, and outcome_ is the guard between them: whichever comes
 * first sets it, and the others then return without effect.
 */
#include "ui/windows/hotkey_capture_presenter.h"

#include <utility>

namespace sorrelvox::ui {

HotkeyCapturePresenter::HotkeyCapturePresenter(UiController& controller, HotkeyCaptureView& view,
                                               std::string action, std::optional<int> slot)
    : link_(controller), view_(view), action_(std::move(action)), slot_(slot) {}

void HotkeyCapturePresenter::start() {
  // The seat is taken before the request goes out, so that a push following quickly finds its
  // handler.
  link_.take(link_.controller().on_hotkey_captured, [this](const Message& push) { on_push(push); });
  Message message = Message::object();
  message["type"] = "capture_hotkey_start";
  message["action"] = action_;
  if (slot_) message["slot"] = *slot_;
  link_.request(std::move(message), [this](const Message& reply) { on_start_reply(reply); });
}

void HotkeyCapturePresenter::on_cancel() {
  if (outcome_) return;
  Message stop = Message::object();
  stop["type"] = "capture_hotkey_stop";
  // Its reply is not awaited: the link closes at once.
  link_.request(std::move(stop), [](const Message&) {});
  finish(CaptureOutcome::CANCEL);
}

std::optional<std::string> HotkeyCapturePresenter::error() const {
  if (!captured_) return std::nullopt;
  return text_field(*captured_, "error");
}

void HotkeyCapturePresenter::on_start_reply(const Message& reply) {
  // An accepted start changes nothing: the capture goes on until the push or a Cancel.
  if (outcome_ || !is_error_reply(reply)) return;
  captured_ = reply;
  finish(CaptureOutcome::CANCEL);
}

void HotkeyCapturePresenter::on_push(const Message& push) {
  if (outcome_) return;
  captured_ = push;
  // A push with a missing or empty "binding" stored nothing and counts as Cancel.
  const bool stored = !text_field(push, "binding").value_or("").empty();
  finish(stored ? CaptureOutcome::OK : CaptureOutcome::CANCEL);
}

void HotkeyCapturePresenter::finish(CaptureOutcome outcome) {
  // Set first, so that a call coming back in while the link closes or the view ends sees the
  // capture as over.
  outcome_ = outcome;
  link_.close();  // the seat, if still this dialog's, and any pending reply
  view_.finish(outcome);
}

}  // namespace sorrelvox::ui
