/*
 * Splits the delivery statuses into two disjoint groups, those that start a row's audio release
 * clock and those that keep the recording; one switch decides, and the second predicate is its
 * negation.
 */
#include "core/store/history_row.h"

namespace sorrelvox {

bool releases_audio(DeliveryStatus status) noexcept {
  switch (status) {
    case DeliveryStatus::INSERTED:
    case DeliveryStatus::LEFT_ON_CLIPBOARD:
    case DeliveryStatus::WITHHELD:
    case DeliveryStatus::FOCUS_LOST:
    case DeliveryStatus::VERIFY_IMPOSSIBLE:
    case DeliveryStatus::BLOCKED_SECURE:
    case DeliveryStatus::CANCELLED:
    case DeliveryStatus::TOO_SHORT:
    case DeliveryStatus::EMPTY:
      return true;
    case DeliveryStatus::PENDING_TRANSCRIBE:
    case DeliveryStatus::PENDING_RETRY:
    case DeliveryStatus::TRANSCRIBE_FAILED:
      return false;
  }
  // Reached only by a value outside the listed enumerators, which then counts as holding its
  // audio.
  return false;
}

bool holds_audio(DeliveryStatus status) noexcept {
  return !releases_audio(status);
}

}  // namespace sorrelvox
