/*
 * Runs the one-shot hotkeys: toggle and window call straight out, while paste and copy are posted
 * as jobs that both begin by looking up the last text. A paste may stop at a warning cue and leave
 * a pending confirmation, which the next paste job checks; copying neither reads nor changes it.
 */
#include "core/hotkeys/hotkey_actions.h"

#include "core/insert/apprules.h"
#include "log/log.h"

namespace sorrelvox {

HotkeyActions::HotkeyActions(Deps deps) : deps_(std::move(deps)) {}

void HotkeyActions::on_action(Action action) {
  switch (action) {
    case Action::PASTE_LAST:
      deps_.post_job([this] { paste_last(); });
      return;
    case Action::COPY_LAST:
      deps_.post_job([this] { copy_last(); });
      return;
    case Action::TOGGLE:
      if (deps_.toggle) deps_.toggle();
      return;
    case Action::WINDOW:
      if (deps_.show_window) deps_.show_window();
      return;
    case Action::PTT:
      return;
  }
}

std::optional<std::pair<HistoryRow, std::string>> HotkeyActions::last_text() {
  std::optional<HistoryRow> row = deps_.last_shown();
  if (row) {
    std::string text = row->text_final ? row->text_final->value() : std::string();
    // An empty final text falls back to the raw one, so the reject cue means both are missing or
    // empty.
    if (text.empty() && row->text_raw) text = row->text_raw->value();
    if (!text.empty()) return std::make_pair(std::move(*row), std::move(text));
  }
  deps_.play_cue(Cue::REJECT);
  return std::nullopt;
}

// The deadline is inclusive and tied to one row: armed at 5000 it holds through 15000, and a newer
// dictation in between needs its own warning.
bool HotkeyActions::confirmed(std::int64_t row_id, std::int64_t now) const {
  return pending_ && pending_->first == row_id && now <= pending_->second;
}

void HotkeyActions::paste_last() {
  auto last = last_text();
  if (!last) return;
  const auto& [row, text] = *last;
  const std::optional<Target> target = deps_.capture_target();
  const AppRule rule = target ? rule_for(*target) : DEFAULT_RULE;
  const std::int64_t now = deps_.now_ms();
  const bool old = deps_.wall_ms() - row.created_at > OLD_AFTER_MS;
  if ((old || rule.newline_to_space) && !confirmed(row.id, now)) {
    pending_ = std::make_pair(row.id, now + CONFIRM_WINDOW_MS);
    deps_.play_cue(Cue::WARN);
    return;
  }
  // Cleared before the attempt, so a paste that fails has to be confirmed again if it needed
  // confirming.
  pending_.reset();
  try {
    const std::string prepared = prepare_text(text, rule);
    const ClipboardSnapshot snapshot = deps_.write_clipboard(prepared);
    // The text is already on the clipboard, so with no window in front the user can still paste it
    // by hand.
    if (!target) {
      deps_.play_cue(Cue::CLIPBOARD);
      return;
    }
    const InsertReport report = deps_.insert(*target, snapshot, prepared);
    if (!report.ok) deps_.play_cue(Cue::CLIPBOARD);
  } catch (...) {
    log::get_logger("sorrelvox.hotkeys").exception("chord paste failed");
    deps_.play_cue(Cue::ERROR);
  }
}

void HotkeyActions::copy_last() {
  auto last = last_text();
  if (!last) return;
  try {
    deps_.write_clipboard(last->second);
    deps_.play_cue(Cue::CLIPBOARD);
  } catch (...) {
    log::get_logger("sorrelvox.hotkeys").exception("chord copy failed");
    deps_.play_cue(Cue::ERROR);
  }
}

}  // namespace sorrelvox
