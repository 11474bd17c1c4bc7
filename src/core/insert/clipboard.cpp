/*
 * Swaps a text onto the clipboard and later puts the former one back, using the platform's change
 * counter to tell whether something else wrote in between. A write returns a snapshot holding the
 * old text and the counter as read after closing; the later check and the restore compare that
 * number with the current one. Writing, restoring and preparing a paste take one process-wide
 * mutex that is not recursive, so none of them may call another.
 */
#include "core/insert/clipboard.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace sorrelvox {
namespace {

// Shared by every clipboard user of the process, not per instance.
std::mutex& clipboard_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Closes an opened clipboard on every path out of a session.
class OpenedClipboard {
 public:
  // Construct this only after try_open has succeeded, because the destructor closes
  // unconditionally.
  explicit OpenedClipboard(platform::ClipboardAccess& access) : access_(access) {}
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  ~OpenedClipboard() { access_.close(); }

 private:
  platform::ClipboardAccess& access_;
};

}  // namespace

Clipboard::Clipboard(platform::ClipboardAccess& access, Pause pause)
    : access_(access), pause_(std::move(pause)) {
  if (!pause_) {
    pause_ = [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  }
}

// Pauses double from 10 ms up to 200 ms, and none follows the last refusal. Ten attempts wait
// 10+20+40+80+160+4*200 = 1110 ms in all and five wait 150 ms, with the caller's mutex held
// throughout.
void Clipboard::open_with_retries(int attempts) {
  std::int64_t pause = FIRST_PAUSE_MS;
  for (int attempt = 1;; ++attempt) {
    if (access_.try_open()) return;
    if (attempt >= attempts) throw ClipboardBusy();
    pause_(pause);
    pause = std::min(pause * 2, MAX_PAUSE_MS);
  }
}

ClipboardSnapshot Clipboard::write(std::string_view text, bool exclude_from_history) {
  std::lock_guard lock(clipboard_mutex());
  const std::uint32_t seq_before = access_.sequence_number();
  open_with_retries(WRITE_ATTEMPTS);
  ClipboardSnapshot snapshot;
  {
    OpenedClipboard opened(access_);
    try {
      snapshot.text = access_.read_text();
      snapshot.had_text = snapshot.text.has_value();
      snapshot.excluded_from_history = snapshot.had_text && access_.is_excluded_from_history();
    } catch (const std::exception&) {
      // Unreadable old contents count as none; a later restore empties.
      snapshot.text.reset();
      snapshot.had_text = false;
    }
    access_.empty();
    access_.set_text(text, exclude_from_history);
  }
  // Read after the inner scope has closed the clipboard, so the number covers our whole session.
  const std::uint32_t seq_after = access_.sequence_number();
  // A counter of 0 is a refused read and proves nothing, so only two equal, non-zero values count
  // as unconfirmed.
  if (seq_before != 0 && seq_after != 0 && seq_before == seq_after) {
    throw ClipboardWriteUnconfirmed();
  }
  snapshot.seq_after_write = seq_after;
  return snapshot;
}

bool Clipboard::is_unchanged_since(const ClipboardSnapshot& snapshot) {
  const std::uint32_t current = access_.sequence_number();
  return current != 0 && current == snapshot.seq_after_write;
}

bool Clipboard::restore(const ClipboardSnapshot& snapshot) {
  std::lock_guard lock(clipboard_mutex());
  const std::uint32_t current = access_.sequence_number();
  if (current == 0 || snapshot.seq_after_write == 0 || current != snapshot.seq_after_write) {
    return false;
  }
  open_with_retries(RESTORE_ATTEMPTS);
  OpenedClipboard opened(access_);
  access_.empty();
  // With no old text to put back, the clipboard simply stays empty.
  if (snapshot.had_text && snapshot.text) {
    // A password manager's secret must not reach the history on its way back.
    access_.set_text(*snapshot.text, snapshot.excluded_from_history);
  }
  return true;
}

std::uint32_t Clipboard::sequence_number() {
  return access_.sequence_number();
}

void Clipboard::before_paste(PasteChord chord) {
  if (chord != PasteChord::SHIFT_INSERT) return;
  std::lock_guard lock(clipboard_mutex());
  access_.before_shift_insert();
}

}  // namespace sorrelvox
