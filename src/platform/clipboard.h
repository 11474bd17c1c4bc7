#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorrelvox::platform {

// An operating-system failure of a clipboard call other than a refusal to
// open (which is an ordinary `try_open` answer). Carries no system message.
class ClipboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system clipboard, one call per method. The session logic (retries,
// guards, the lock) lives above this seam; a backend only performs calls.
//
// Thread rule: one thread at a time (the driver thread in the core), and a
// session (`try_open` to `close`) on one thread, since Windows ties an open
// clipboard to the thread that opened it. The X11 backend serves the
// selection from a thread of its own ("sorrelvox-clipboard"); callers never
// see it. Failure: `try_open` answers false when another program holds the
// clipboard, `sequence_number` answers 0 when it cannot be read; `read_text`,
// `empty` and `set_text` throw ClipboardError for a system failure, with no
// system message and none of the clipboard's text; `close` and
// `is_excluded_from_history` never throw. Guarantee: outside a session
// nothing here changes the clipboard (except PRIMARY in
// `before_shift_insert`); on X11 a session's changes become one change of
// owner at `close`.
//
// Windows: `try_open` is OpenClipboard with a message-only window the
// backend makes on the thread that makes it (never NULL: EmptyClipboard
// would leave the clipboard without an owner and SetClipboardData would
// fail), `close` is CloseClipboard,
// `sequence_number` is GetClipboardSequenceNumber, `read_text` is
// IsClipboardFormatAvailable + GetClipboardData of CF_UNICODETEXT only (never
// an enumeration of formats), `is_excluded_from_history` is
// IsClipboardFormatAvailable of the one registered format
// "ExcludeClipboardContentFromMonitorProcessing", `empty` is EmptyClipboard,
// `set_text` is SetClipboardData(CF_UNICODETEXT) plus, when excluded, the
// registered history and cloud formats each with a real 4-byte zero block.
class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;

  // One attempt to open the clipboard; false when someone else holds it.
  virtual bool try_open() = 0;
  // Ends what `try_open` began. Never throws.
  virtual void close() noexcept = 0;
  // The clipboard's change counter; 0 is a refusal, never a value.
  virtual std::uint32_t sequence_number() = 0;
  // While open: the Unicode text on the clipboard as UTF-8; nullopt when
  // there is none. Throws ClipboardError when reading failed.
  virtual std::optional<std::string> read_text() = 0;
  // While open: whether the contents carry the "keep out of clipboard history
  // and cloud sync" mark (a password manager's secret does). False when they
  // do not or when that cannot be told. Never throws.
  virtual bool is_excluded_from_history() noexcept = 0;
  // While open: removes every format.
  virtual void empty() = 0;
  // While open, after `empty`: offers `utf8` as the clipboard's text, marked
  // "keep out of clipboard history and cloud sync" when asked.
  virtual void set_text(std::string_view utf8, bool exclude_from_history) = 0;
  // Right before a Shift+Insert paste chord, outside a session. X11
  // terminals such as xterm and urxvt paste PRIMARY on that key, so the X11
  // clipboard offers our text there too; Windows needs nothing.
  virtual void before_shift_insert() {}
};

// The clipboard of the desktop this process runs in, used from the thread
// that calls this (on Windows the owner window is that thread's). Throws
// ClipboardError when there is none (no display).
std::unique_ptr<ClipboardAccess> open_system_clipboard();

}  // namespace sorrelvox::platform
