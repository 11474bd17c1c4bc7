#include "core/hooks/edges.h"

namespace sorrelvox {

namespace {

constexpr std::array<std::string_view, std::size(EDGE_EVENTS)> EVENT_NAMES{
    "press", "release", "action", "esc", "double_esc", "capture", "capture_cancel"};

EdgeDecision pass(KeyCode code, int mods = 0) noexcept {
  return EdgeDecision{.suppress = false, .code = code, .mods = mods};
}

}  // namespace

std::string_view to_string(EdgeEvent event) noexcept {
  auto index = static_cast<std::size_t>(event);
  return index < EVENT_NAMES.size() ? EVENT_NAMES[index] : std::string_view{};
}

std::optional<EdgeEvent> edge_event_from_string(std::string_view name) noexcept {
  for (EdgeEvent event : EDGE_EVENTS) {
    if (to_string(event) == name) return event;
  }
  return std::nullopt;
}

bool needs_disguise(KeyCode code, int mods) noexcept {
  // A mouse binding matches whatever is held, so a Win held during Mouse 4
  // is the user's own Win and must reach Windows as it is.
  if (is_mouse_code(code) || is_modifier_vk(code)) return false;
  if (mods & MOD_WIN) return true;
  return (mods & MOD_ALT) && !(mods & MOD_CTRL);
}

EdgeLogic::EdgeLogic(std::span<const KeyCode> already_down) noexcept {
  press_action_.fill(NO_ACTION);
  for (KeyCode code : already_down)
    foreign_down_.insert(code);
}

bool EdgeLogic::tracks(KeyCode code) const noexcept {
  auto slot = CodeSet::slot(code);
  return keys_down_.contains(code) || suppressed_down_.contains(code) ||
         foreign_down_.contains(code) || (slot && press_action_[*slot] != NO_ACTION);
}

EdgeDecision EdgeLogic::on_edge(KeyCode code, bool pressed, std::uint32_t now_ms,
                                const HookSnapshot& snapshot, int mods) noexcept {
  // A code with no slot cannot be paired, so it is never swallowed.
  if (!CodeSet::slot(code)) return pass(code);
  const bool foreign = foreign_down_.erase(code);
  if (foreign && !pressed) return pass(code);
  EdgeDecision decision = code == CODE_ESC ? on_esc(pressed, now_ms, snapshot)
                          : pressed        ? on_press(code, snapshot, mods)
                                           : on_release(code);
  // A key held before the logic existed had its press delivered; this is
  // its auto-repeat. It is judged as a fresh press, but swallowing it would
  // also swallow the release and leave the application with a stuck key.
  // Buttons do not repeat: a button press here means its release was never
  // seen, so that press pairs normally.
  if (foreign && !is_mouse_code(code) && decision.suppress) {
    suppressed_down_.erase(code);
    decision.suppress = false;
    decision.disguise = false;
  }
  return decision;
}

EdgeDecision EdgeLogic::on_esc(bool pressed, std::uint32_t now_ms,
                               const HookSnapshot& snapshot) noexcept {
  EdgeDecision decision = pass(CODE_ESC);
  if (!pressed) {
    keys_down_.erase(CODE_ESC);
    decision.suppress = suppressed_down_.erase(CODE_ESC);
    return decision;
  }
  if (keys_down_.contains(CODE_ESC)) {
    decision.suppress = suppressed_down_.contains(CODE_ESC);
    return decision;
  }
  keys_down_.insert(CODE_ESC);
  if (snapshot.capture) {
    suppressed_down_.insert(CODE_ESC);
    decision.suppress = true;
    decision.event = EdgeEvent::CAPTURE_CANCEL;
    return decision;
  }
  // Unsigned subtraction is the elapsed time modulo 2^32, so a tick counter
  // that wrapped between the two presses still measures correctly.
  if (last_esc_ms_ && now_ms - *last_esc_ms_ <= ESC_WINDOW_MS) {
    last_esc_ms_.reset();
    if (snapshot.recording) {
      suppressed_down_.insert(CODE_ESC);
      decision.suppress = true;
    }
    decision.event = EdgeEvent::DOUBLE_ESC;
    return decision;
  }
  last_esc_ms_ = now_ms;
  decision.event = EdgeEvent::ESC;
  return decision;
}

EdgeDecision EdgeLogic::on_press(KeyCode code, const HookSnapshot& snapshot, int mods) noexcept {
  mods &= MOD_ALL;
  if (keys_down_.contains(code)) {
    // Auto-repeat: follows its first press, so a held hotkey restarts nothing.
    EdgeDecision decision = pass(code, mods);
    decision.suppress = suppressed_down_.contains(code);
    return decision;
  }
  keys_down_.insert(code);

  if (snapshot.capture) {
    suppressed_down_.insert(code);
    EdgeDecision decision = pass(code, mods | held_modifiers_except(code));
    decision.suppress = true;
    // The Ctrl of a Ctrl+W chord on its way down is not itself the capture.
    if (!is_modifier_vk(code)) decision.event = EdgeEvent::CAPTURE;
    return decision;
  }

  auto action = snapshot.bindings().match(code, mods);
  if (!action) return pass(code, mods);

  EdgeDecision decision = pass(code, mods);
  decision.action = action;
  if (!is_hold_action(*action)) {
    suppressed_down_.insert(code);
    decision.suppress = true;
    decision.event = EdgeEvent::ACTION;
    decision.disguise = needs_disguise(code, mods);
    return decision;
  }
  // The machine decides what a press means, so it is reported whether or
  // not the key is swallowed.
  if (snapshot.suppress) {
    suppressed_down_.insert(code);
    decision.suppress = true;
    decision.disguise = needs_disguise(code, mods);
  }
  press_action_[*CodeSet::slot(code)] = static_cast<std::uint8_t>(index_of(*action));
  decision.event = EdgeEvent::PRESS;
  return decision;
}

EdgeDecision EdgeLogic::on_release(KeyCode code) noexcept {
  keys_down_.erase(code);
  EdgeDecision decision = pass(code);
  decision.suppress = suppressed_down_.erase(code);
  std::uint8_t& held = press_action_[*CodeSet::slot(code)];
  if (held != NO_ACTION) {
    decision.event = EdgeEvent::RELEASE;
    decision.action = static_cast<Action>(held);
    held = NO_ACTION;
  }
  return decision;
}

int EdgeLogic::held_modifiers_except(KeyCode code) const noexcept {
  int mask = 0;
  for (KeyCode vk : MODIFIER_VKS) {
    if (vk != code && keys_down_.contains(vk)) mask |= modifier_bit_for_vk(vk);
  }
  return mask;
}

}  // namespace sorrelvox
