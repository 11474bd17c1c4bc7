#include "ui/frame_slot.h"

#include <wx/app.h>

namespace sorrelvox::ui {

bool FrameSlot::alive() const {
  // A closed frame lingers until the next idle time; it counts as gone.
  return window_ != nullptr && !window_->IsBeingDeleted() && !wxPendingDelete.Member(window_.get());
}

void FrameSlot::show_and_raise() {
  if (!alive()) return;
  window_->Show();
  if (window_->IsIconized()) window_->Iconize(false);
  window_->Raise();
}

void FrameSlot::destroy() {
  if (!alive()) return;
  window_->Destroy();
}

WxRefreshTimer::WxRefreshTimer() {
  timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (fire_) fire_();
  });
}

WxRefreshTimer::~WxRefreshTimer() {
  timer_.Stop();
}

void WxRefreshTimer::start(int ms, std::function<void()> fire) {
  fire_ = std::move(fire);
  timer_.StartOnce(ms);
}

}  // namespace sorrelvox::ui
