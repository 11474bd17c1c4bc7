/*
 * Implements the phase texts and the queue of waiting presses. The queue keeps its live entries in
 * slots 0 to size_ - 1, oldest first, and each change builds a copy, so a State holding the
 * earlier queue is unaffected.
 */
#include "core/machine/states.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sorrelvox {
namespace {

constexpr std::pair<Phase, std::string_view> PHASE_NAMES[] = {
    {Phase::Idle, "Idle"},
    {Phase::Initialized, "Initialized"},
    {Phase::Recording, "Recording"},
    {Phase::Finalizing, "Finalizing"},
    {Phase::Delivering, "Delivering"},
    {Phase::Failed, "Failed"},
};
constexpr std::pair<Phase, std::string_view> PHASE_VALUES[] = {
    {Phase::Idle, "idle"},
    {Phase::Initialized, "initialized"},
    {Phase::Recording, "recording"},
    {Phase::Finalizing, "finalizing"},
    {Phase::Delivering, "delivering"},
    {Phase::Failed, "failed"},
};

template <std::size_t N>
std::string_view lookup(const std::pair<Phase, std::string_view> (&table)[N], Phase phase) {
  for (const auto& [member, text] : table) {
    if (member == phase) return text;
  }
  return "?";
}

}  // namespace

std::string_view phase_name(Phase phase) {
  return lookup(PHASE_NAMES, phase);
}
std::string_view phase_value(Phase phase) {
  return lookup(PHASE_VALUES, phase);
}

// Accepts the member name only: "Idle" is found, while the stored form "idle" gives nullopt.
std::optional<Phase> phase_from_name(std::string_view name) {
  for (const auto& [member, text] : PHASE_NAMES) {
    if (text == name) return member;
  }
  return std::nullopt;
}

PressQueue::PressQueue(std::initializer_list<QueuedPress> entries) {
  // Must come before the copy, which would otherwise write past the fixed array.
  if (entries.size() > MAX_QUEUE) throw std::length_error("press queue holds at most 3 entries");
  std::copy(entries.begin(), entries.end(), items_.begin());
  size_ = entries.size();
}

PressQueue PressQueue::pushed(const QueuedPress& press) const {
  if (full()) throw std::length_error("press queue is full");
  PressQueue next = *this;
  next.items_[next.size_++] = press;
  return next;
}

PressQueue PressQueue::without_front() const {
  if (empty()) throw std::out_of_range("press queue is empty");
  PressQueue next;
  // The target starts out default-filled, so the vacated last slot holds no leftover press.
  std::copy(begin() + 1, end(), next.items_.begin());
  next.size_ = size_ - 1;
  return next;
}

// Searches from newest to oldest. With a held press 4 and a toggle press 5, it skips 5 and marks
// 4; a second call then changes nothing.
PressQueue PressQueue::with_latest_held_released() const {
  PressQueue next = *this;
  for (std::size_t i = size_; i-- > 0;) {
    QueuedPress& entry = next.items_[i];
    if (!entry.released && !entry.toggle) {
      entry.released = true;
      break;
    }
  }
  return next;
}

// Compares the live entries only, so unused slots never make two queues differ.
bool PressQueue::operator==(const PressQueue& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

State initial_state() {
  return State{};
}

}  // namespace sorrelvox
