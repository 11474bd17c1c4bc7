#pragma once

// What every window that talks to the core holds: a life token that ties its
// reply callbacks to it, and the seats it took. When the link goes (the
// window is destroyed) or is closed, replies still on their way are dropped
// by the controller and every seat still holding this window's callback is
// emptied.
//
// Thread rule: GUI thread only, like the controller.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/controller.h"

namespace sorrelvox::ui {

class WindowLink {
 public:
  explicit WindowLink(UiController& controller);
  ~WindowLink();
  WindowLink(const WindowLink&) = delete;
  WindowLink& operator=(const WindowLink&) = delete;

  UiController& controller() const { return controller_; }

  // Sends a request whose reply reaches `on_reply` only while this link is
  // open.
  void request(Message message, UiController::ReplyHandler on_reply);

  // Takes `seat` with `callback` until the link closes.
  template <class SeatType, class Callback>
  void take(SeatType& seat, Callback callback) {
    const auto ticket = seat.take(std::move(callback));
    releases_.push_back([&seat, ticket] { seat.give_up(ticket); });
  }

  // Gives up every seat and drops every pending reply. Called on the window's
  // close and again, harmlessly, by the destructor.
  void close();
  bool is_open() const { return life_ != nullptr; }

 private:
  UiController& controller_;
  std::shared_ptr<const int> life_;
  std::vector<std::function<void()>> releases_;
};

}  // namespace sorrelvox::ui
