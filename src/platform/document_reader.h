#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/focus.h"

namespace sorrelvox::platform {

// The text of the document behind a window, as the accessibility layer
// reports it, unnormalised.
struct DocumentText {
  // The whole text, UTF-8.
  std::string text;
  // The start of the selection (the caret when nothing is selected), in
  // Unicode code points from the start of `text`; nullopt when unreadable.
  std::optional<std::size_t> selection_start;
  bool operator==(const DocumentText&) const = default;
};

// Read-only access to the focused text element of a window. Nothing here can
// write to a document. Every failure (no element, no text interface, a failed
// or timed-out call) answers nullopt, never an exception.
//
// Thread rule: always the same one thread (the driver thread in the core):
// the Windows backend's COM objects live in the apartment of the thread that
// first read. The X11 backend hands each read to its "sorrelvox-a11y" thread
// and waits with a deadline, so a hung application costs a bounded wait.
// Guarantee: nothing is ever written to a document, and the text and the
// selection of one read come from the same element.
//
// Windows: UI Automation, ElementFromHandle and the first of the element
// itself, its first Document descendant or its first Edit descendant that
// offers the TextPattern; DocumentRange.GetText(-1); the caret from
// GetSelection. The COM objects stay on the thread that first used them.
class DocumentAccess {
 public:
  virtual ~DocumentAccess() = default;
  // `with_selection` false skips the selection (the cheaper poll read).
  virtual std::optional<DocumentText> read(WindowId window, bool with_selection) = 0;
};

// The accessibility reader of this desktop. When the accessibility layer is
// missing the reader answers nullopt to everything (it never throws).
std::unique_ptr<DocumentAccess> open_document_access();

}  // namespace sorrelvox::platform
