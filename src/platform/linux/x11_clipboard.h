#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/clipboard.h"
#include "platform/linux/x11_selection_server.h"

namespace sorrelvox::platform::x11 {

// The clipboard seam over the X11 CLIPBOARD selection. A session's changes
// are staged between `try_open` and `close` and become one change of owner
// at `close`, as EmptyClipboard + SetClipboardData become one on Windows.
// The "exclude from history" mark is the x-kde-passwordManagerHint target
// answering "secret", which clipboard managers honour. Before a Shift+Insert
// paste PRIMARY gets our text too, since that key pastes PRIMARY in xterm and
// urxvt; the change counter follows CLIPBOARD only.
class X11Clipboard final : public ClipboardAccess {
 public:
  // `display_name` empty means $DISPLAY. Throws ClipboardError when the
  // display cannot be opened.
  explicit X11Clipboard(const std::string& display_name = {});

  bool try_open() override;
  void close() noexcept override;
  std::uint32_t sequence_number() override;
  std::optional<std::string> read_text() override;
  bool is_excluded_from_history() noexcept override;
  void empty() override;
  void set_text(std::string_view utf8, bool exclude_from_history) override;
  void before_shift_insert() override;

 private:
  std::unique_ptr<SelectionServer> server_;
  bool open_ = false;
  bool changed_ = false;
  std::optional<std::string> staged_text_;
  bool staged_exclude_ = false;
};

}  // namespace sorrelvox::platform::x11
