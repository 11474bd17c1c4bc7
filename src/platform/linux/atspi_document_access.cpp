/*
 * Reads a window's text by turning the window into a process id and asking the bridge for that
 * process's focused object, so the result follows the keyboard focus within the application.
 */
#include "platform/linux/atspi_document_access.h"

#include "platform/linux/atspi_bridge.h"

namespace sorrelvox::platform {

AtspiDocumentAccess::AtspiDocumentAccess(std::unique_ptr<WindowProbe> windows,
                                         std::shared_ptr<AtspiBridge> bridge)
    : windows_(std::move(windows)), bridge_(std::move(bridge)) {}

AtspiDocumentAccess::~AtspiDocumentAccess() = default;

std::optional<DocumentText> AtspiDocumentAccess::read(WindowId window, bool with_selection) {
  // Exceptions from either step also become nullopt.
  try {
    const std::int64_t pid = windows_->window_pid(window);
    if (pid == 0) return std::nullopt;
    return bridge_->focused_text(pid, with_selection);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace sorrelvox::platform
