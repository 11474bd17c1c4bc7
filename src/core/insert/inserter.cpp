/*
 * Pastes text already on the clipboard by sending a key chord to the window captured earlier, and
 * turns each result into a report. The checks run from refusals that need no waiting to the wait
 * for held modifiers, and the clipboard comparison comes last before the chord. If a verifier and
 * the text are given, the document is read before the chord and polled after it. Side effects on
 * windows, keys and time go through replaceable functions, while the clipboard and the verifier
 * are used directly.
 */
#include "core/insert/inserter.h"

#include <chrono>
#include <thread>

#include "core/insert/focus.h"
#include "log/log.h"
#include "platform/clock.h"

namespace sorrelvox {
namespace {

InsertReport failed(ErrorCode code, DeliveryStatus status, std::string detail) {
  // INSERTED only fills the outer status, which is not to be read when ok is false; the real
  // status sits in the failure.
  return InsertReport{false, DeliveryStatus::INSERTED,
                      InsertFailure{code, status, std::move(detail)}};
}

InsertReport succeeded(DeliveryStatus status) {
  return InsertReport{true, status, std::nullopt};
}

// A desktop that cannot even take the keystrokes is a failed paste like any
// other: a report, with the text left on the clipboard.
InsertReport chord_not_sent() {
  return failed(ErrorCode::PASTE_FAILED, DeliveryStatus::LEFT_ON_CLIPBOARD,
                "the paste chord could not be sent");
}

}  // namespace

std::vector<platform::KeyEvent> paste_chord_keys(PasteChord chord) {
  std::vector<std::uint16_t> keys;
  switch (chord) {
    case PasteChord::CTRL_V:
      keys = {platform::VKEY_CONTROL, platform::VKEY_V};
      break;
    case PasteChord::CTRL_SHIFT_V:
      keys = {platform::VKEY_CONTROL, platform::VKEY_SHIFT, platform::VKEY_V};
      break;
    case PasteChord::SHIFT_INSERT:
      keys = {platform::VKEY_SHIFT, platform::VKEY_INSERT};
      break;
  }
  std::vector<platform::KeyEvent> events;
  events.reserve(keys.size() * 2);
  for (auto vk : keys)
    events.push_back({vk, true});
  // Releasing in reverse keeps the modifiers down around the main key: CTRL_SHIFT_V gives Ctrl,
  // Shift, V down, then V, Shift, Ctrl up.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    events.push_back({*it, false});
  return events;
}

void send_paste_chord(platform::SyntheticInput& input, PasteChord chord) {
  const auto events = paste_chord_keys(chord);
  input.send_keys(events);
}

InserterDeps InserterDeps::system(Focus& focus, platform::SyntheticInput& input) {
  InserterDeps deps;
  // The lambdas hold references to focus and input, not copies, so copying the deps does not
  // extend the life of either.
  deps.send_chord = [&input](PasteChord chord) { send_paste_chord(input, chord); };
  deps.modifiers_down = [&input] { return input.modifiers_down(); };
  deps.is_still_focused = [&focus](const Target& t) { return focus.is_still_focused(t); };
  deps.try_restore_focus = [&focus](const Target& t) { return focus.try_restore_focus(t); };
  deps.current_focus_hwnd = [&focus] { return focus.current_focus_hwnd(); };
  deps.out_of_reach = [&focus](bool elevated) { return focus.out_of_reach(elevated); };
  deps.clock = [] { return platform::system_clock().monotonic_ms(); };
  deps.sleep = [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return deps;
}

// The deps are called without a test for emptiness, so each function must be set; only the
// verifier may be null.
Inserter::Inserter(Clipboard& clipboard, InsertVerifier* verifier, InserterDeps deps)
    : clipboard_(clipboard), verifier_(verifier), deps_(std::move(deps)) {}

bool Inserter::send(PasteChord chord) {
  try {
    // The clipboard has to be ready for this chord before the keys go out, as the target may read
    // it as soon as they arrive. A standard exception from either step is logged and becomes
    // false.
    clipboard_.before_paste(chord);
    deps_.send_chord(chord);
    return true;
  } catch (const std::exception&) {
    log::get_logger("sorrelvox.insert").exception("sending the paste chord failed");
    return false;
  }
}

// Keys the user still holds would mix with the chord and change its meaning. The modifiers are
// tested before the deadline, so a release during the last sleep still counts: with 16 ms steps
// the final test falls at about 512 ms, not at 500.
bool Inserter::wait_for_modifiers() {
  const std::int64_t deadline = deps_.clock() + MODIFIER_WAIT_MS;
  while (deps_.modifiers_down()) {
    if (deps_.clock() >= deadline) return false;
    deps_.sleep(MODIFIER_POLL_MS);
  }
  return true;
}

InsertReport Inserter::insert(const Target& target, const ClipboardSnapshot& snapshot,
                              const std::optional<std::string>& text) {
  if (target.secure) {
    return failed(ErrorCode::SECURE_FIELD, DeliveryStatus::BLOCKED_SECURE,
                  "password field or credential dialog");
  }
  if (deps_.out_of_reach(target.elevated)) {
    return failed(ErrorCode::WINDOW_ELEVATED, DeliveryStatus::LEFT_ON_CLIPBOARD,
                  "target runs elevated and we do not");
  }
  if (!deps_.is_still_focused(target) && !deps_.try_restore_focus(target)) {
    return failed(ErrorCode::FOCUS_LOST, DeliveryStatus::FOCUS_LOST,
                  "target lost focus; one bare restore attempt failed");
  }
  // The same window can hold several controls, so the window check alone is not enough. The
  // controls are compared only when both are known; an unreadable one does not block the paste.
  const std::optional<std::int64_t> focus_now = deps_.current_focus_hwnd();
  if (focus_now && target.focus_hwnd && *focus_now != *target.focus_hwnd) {
    return failed(ErrorCode::FOCUS_LOST, DeliveryStatus::FOCUS_LOST,
                  "focused control changed since press");
  }
  if (!wait_for_modifiers()) {
    return failed(ErrorCode::PASTE_FAILED, DeliveryStatus::LEFT_ON_CLIPBOARD,
                  "a modifier stayed held past 500 ms");
  }
  // Checked after the modifier wait, because another program may have written to the clipboard
  // during those up to 500 ms.
  if (!clipboard_.is_unchanged_since(snapshot)) {
    return failed(ErrorCode::PASTE_FAILED, DeliveryStatus::LEFT_ON_CLIPBOARD,
                  "clipboard replaced between write and paste");
  }

  // Only the chord is taken from the rule. Newline replacement is not done here, so the text must
  // have been prepared before the clipboard write.
  const PasteChord chord = rule_for_target(target).paste;
  // On this path INSERTED means only that the chord was sent; nothing confirms that the text
  // arrived.
  if (verifier_ == nullptr || !text) {
    if (!send(chord)) return chord_not_sent();
    return succeeded(DeliveryStatus::INSERTED);
  }
  const std::int64_t window = focus_now.value_or(target.hwnd);
  // Has to be read before the chord, or the pasted text could already be part of what it is
  // compared with.
  const auto baseline = verifier_->baseline(window);
  if (!send(chord)) return chord_not_sent();
  switch (verifier_->verify(window, *text, baseline)) {
    case VerifyOutcome::PASTE_FAILED:
      return failed(ErrorCode::PASTE_FAILED, DeliveryStatus::LEFT_ON_CLIPBOARD,
                    "verified: target document unchanged after the chord");
    case VerifyOutcome::INSERTED:
      return succeeded(DeliveryStatus::INSERTED);
    case VerifyOutcome::VERIFY_IMPOSSIBLE:
      break;
  }
  // Still a success: the chord went out, and the status tells that its effect could not be
  // confirmed.
  return succeeded(DeliveryStatus::VERIFY_IMPOSSIBLE);
}

}  // namespace sorrelvox
