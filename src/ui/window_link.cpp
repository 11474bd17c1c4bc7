/*
 * Ties requests and seats to one token: close() resets it, then runs the stored releases, each
 * giving up one seat.
 */
#include "ui/window_link.h"

namespace sorrelvox::ui {

WindowLink::WindowLink(UiController& controller)
    : controller_(controller), life_(std::make_shared<const int>(0)) {}

WindowLink::~WindowLink() {
  close();
}

void WindowLink::request(Message message, UiController::ReplyHandler on_reply) {
  if (!life_) return;
  controller_.request(std::move(message), std::move(on_reply),
                      std::weak_ptr<const void>(std::static_pointer_cast<const void>(life_)));
}

void WindowLink::close() {
  life_.reset();
  // Moved into a local first, so a release that re-enters close() finds nothing left to run.
  std::vector<std::function<void()>> releases = std::move(releases_);
  releases_.clear();
  for (auto& release : releases)
    release();
}

}  // namespace sorrelvox::ui
