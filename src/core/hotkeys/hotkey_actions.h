#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "core/hooks/binding.h"
#include "core/insert/clipboard.h"
#include "core/insert/inserter.h"
#include "core/machine/codes.h"
#include "core/machine/target.h"
#include "core/store/history_row.h"

namespace sorrelvox {

// A second press of the same paste chord within this long confirms it.
inline constexpr std::int64_t CONFIRM_WINDOW_MS = 10000;
// A dictation older than this is pasted only when confirmed.
inline constexpr std::int64_t OLD_AFTER_MS = 120000;

// The one-shot hotkey actions: paste the last dictation into the window in
// front (the same insert ladder as delivery, aimed at the window of the
// moment), copy it, toggle a dictation, raise the main window. The paste of
// an old text, or into a terminal, waits for the same chord again within
// CONFIRM_WINDOW_MS. Paste and copy never raise: a failure ends in a cue and
// a log line, and the user's clipboard is not restored (they asked for the
// text).
//
// Thread rules: on_action on the hook thread, and it only posts; the jobs
// run on the driver thread, which owns the pending confirmation.
class HotkeyActions {
 public:
  struct Deps {
    std::function<void(std::function<void()>)> post_job;
    // The freshest row shown to the user that did not come by the retry
    // track; nullopt when none.
    std::function<std::optional<HistoryRow>()> last_shown;
    // The window in front now; nullopt when there is none.
    std::function<std::optional<Target>()> capture_target;
    // Writes the clipboard; throws when it cannot (ClipboardBusy included).
    std::function<ClipboardSnapshot(std::string_view text)> write_clipboard;
    std::function<InsertReport(const Target&, const ClipboardSnapshot&, std::string_view text)>
        insert;
    std::function<void(Cue)> play_cue;
    // Monotonic and Unix milliseconds.
    std::function<std::int64_t()> now_ms;
    std::function<std::int64_t()> wall_ms;
    // Optional: posts PressToggle; shows the main window.
    std::function<void()> toggle;
    std::function<void()> show_window;
  };

  explicit HotkeyActions(Deps deps);

  // The hook's "action" events.
  void on_action(Action action);

  // The jobs, as posted; the driver thread only.
  void paste_last();
  void copy_last();

 private:
  std::optional<std::pair<HistoryRow, std::string>> last_text();
  bool confirmed(std::int64_t row_id, std::int64_t now) const;

  Deps deps_;
  // (row id, monotonic deadline) of a paste waiting to be confirmed.
  std::optional<std::pair<std::int64_t, std::int64_t>> pending_;
};

}  // namespace sorrelvox
