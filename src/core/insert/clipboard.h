#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/insert/apprules.h"
#include "platform/clipboard.h"

namespace sorrelvox {

// What a later restore needs from one clipboard write.
struct ClipboardSnapshot {
  // The text that was on the clipboard before our write; nullopt when there
  // was none or it could not be read.
  std::optional<std::string> text;
  // The change counter read right after our write was closed; 0 when the
  // read was refused (the snapshot can then never be restored).
  std::uint32_t seq_after_write = 0;
  // Whether the clipboard held Unicode text before the write and it was read.
  bool had_text = false;
  // Whether that text carried the "keep out of clipboard history" mark (a
  // password manager's secret); a restore puts it back marked the same way.
  bool excluded_from_history = false;
  bool operator==(const ClipboardSnapshot&) const = default;
};

// The clipboard kept refusing to open. Carries no operating-system text.
class ClipboardBusy : public std::runtime_error {
 public:
  ClipboardBusy() : std::runtime_error("OpenClipboard refused") {}
};

// The write went through every call but the change counter did not move, so
// nobody can tell whether our text is on the clipboard.
class ClipboardWriteUnconfirmed : public std::runtime_error {
 public:
  ClipboardWriteUnconfirmed()
      : std::runtime_error("clipboard write not confirmed by sequence counter") {}
};

// Clipboard sessions: write a text while remembering the user's, and put the
// user's back later only when nobody else wrote in between. Every write and
// restore of the process holds one shared lock.
class Clipboard {
 public:
  static constexpr int WRITE_ATTEMPTS = 10;
  static constexpr int RESTORE_ATTEMPTS = 5;
  static constexpr std::int64_t FIRST_PAUSE_MS = 10;
  static constexpr std::int64_t MAX_PAUSE_MS = 200;

  using Pause = std::function<void(std::int64_t ms)>;

  // `access` must outlive this object. `pause` defaults to a plain sleep.
  explicit Clipboard(platform::ClipboardAccess& access, Pause pause = {});

  // One session: remember the old text, put `text`, read the counter.
  // Throws ClipboardBusy, ClipboardWriteUnconfirmed, or a backend failure.
  ClipboardSnapshot write(std::string_view text, bool exclude_from_history = false);
  // True when the clipboard still holds the write that made `snapshot`.
  bool is_unchanged_since(const ClipboardSnapshot& snapshot);
  // Puts the user's text back if nothing else wrote after us. True when it
  // did; false when the clipboard is no longer ours to touch (final).
  // Throws ClipboardBusy when the clipboard cannot be opened (try later).
  bool restore(const ClipboardSnapshot& snapshot);
  // The change counter; 0 is a refusal.
  std::uint32_t sequence_number();
  // Right before the paste chord: whatever the desktop needs for that chord
  // to paste our text (X11 terminals paste PRIMARY on Shift+Insert).
  void before_paste(PasteChord chord);

 private:
  void open_with_retries(int attempts);

  platform::ClipboardAccess& access_;
  Pause pause_;
};

}  // namespace sorrelvox
