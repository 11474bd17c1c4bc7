#pragma once

// A seat: a place for at most one listener of one kind of core push. A window
// takes the seat when it is built and, when it closes, gives it up only if the
// seat still holds its own callback, so that a newer window that took the seat
// in the meantime is not cut off.
//
// GUI thread only; nothing here is locked.

#include <cstdint>
#include <functional>
#include <utility>

namespace sorrelvox::ui {

template <class Signature>
class Seat;

template <class... Args>
class Seat<void(Args...)> {
 public:
  using Callback = std::function<void(Args...)>;
  // Names one taking of the seat; 0 never names one.
  using Ticket = std::uint64_t;

  // Puts `callback` in the seat, replacing any earlier one.
  Ticket take(Callback callback) {
    callback_ = std::move(callback);
    holder_ = ++last_ticket_;
    return holder_;
  }

  // Empties the seat if `ticket` is still the one that holds it.
  void give_up(Ticket ticket) {
    if (ticket != 0 && ticket == holder_) {
      callback_ = nullptr;
      holder_ = 0;
    }
  }

  bool taken() const { return static_cast<bool>(callback_); }

  // Calls the seated callback, if any, with `args`. The callback is copied
  // first so that it may give up or retake the seat while it runs.
  template <class... CallArgs>
  void call(CallArgs&&... args) const {
    if (!callback_) return;
    Callback callback = callback_;
    callback(std::forward<CallArgs>(args)...);
  }

 private:
  Callback callback_;
  Ticket holder_ = 0;
  Ticket last_ticket_ = 0;
};

}  // namespace sorrelvox::ui
