/*
 * Gives the X selection the open, change and close steps of a clipboard session. empty and
 * set_text only stage the new content; close hands it to the SelectionServer in one step, and only
 * if one of them was called since try_open. Reads go straight to the server and do not look at
 * open_.
 */
#include "platform/linux/x11_clipboard.h"

#include <stdexcept>

#include "platform/desktop_log.h"

namespace sorrelvox::platform::x11 {

X11Clipboard::X11Clipboard(const std::string& display_name) {
  try {
    server_ = std::make_unique<SelectionServer>(display_name);
  } catch (const std::runtime_error&) {
    throw ClipboardError("no X display for the clipboard");
  }
}

bool X11Clipboard::try_open() {
  // X has no clipboard lock: a live connection is an open clipboard.
  if (open_ || !server_->alive()) return false;
  open_ = true;
  changed_ = false;
  staged_text_.reset();
  staged_exclude_ = false;
  return true;
}

void X11Clipboard::close() noexcept {
  if (!open_) return;
  open_ = false;
  // A session that only read leaves the current owner in place.
  if (!changed_) return;
  try {
    // A refused ownership shows as an unmoved counter, which the session
    // logic reports; nothing to add here.
    server_->take_ownership(std::move(staged_text_), staged_exclude_);
  } catch (...) {
    desktop_log::exception("taking the clipboard failed");
  }
  // Moving from an optional leaves it engaged, so the staged text is dropped here, also after an
  // exception.
  staged_text_.reset();
}

std::uint32_t X11Clipboard::sequence_number() {
  // 0 stands for a server that has no counter to give.
  return server_->sequence().value_or(0);
}

std::optional<std::string> X11Clipboard::read_text() {
  auto result = server_->read_text();
  switch (result.status) {
    case SelectionServer::ReadStatus::TEXT:
      return std::move(result.text);
    case SelectionServer::ReadStatus::NO_TEXT:
      return std::nullopt;
    case SelectionServer::ReadStatus::FAILED:
      break;
  }
  throw ClipboardError("the clipboard owner did not hand over its text");
}

bool X11Clipboard::is_excluded_from_history() noexcept {
  try {
    return server_->read_password_hint();
  } catch (...) {
    desktop_log::exception("reading the clipboard's history mark failed");
    return false;
  }
}

void X11Clipboard::empty() {
  // Without a later set_text, close takes ownership with no text at all.
  changed_ = true;
  staged_text_.reset();
  staged_exclude_ = false;
}

void X11Clipboard::before_shift_insert() {
  server_->mirror_to_primary();
}

void X11Clipboard::set_text(std::string_view utf8, bool exclude_from_history) {
  changed_ = true;
  staged_text_ = std::string(utf8);
  staged_exclude_ = exclude_from_history;
}

}  // namespace sorrelvox::platform::x11
