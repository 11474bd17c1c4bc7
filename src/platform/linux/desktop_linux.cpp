// The desktop seams of a Linux X11 session.

#include <stdexcept>

#include "platform/clipboard.h"
#include "platform/document_reader.h"
#include "platform/focus.h"
#include "platform/input.h"
#include "platform/input_hook.h"
#include "platform/linux/atspi_bridge.h"
#include "platform/linux/atspi_document_access.h"
#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_hook.h"
#include "platform/linux/x11_input.h"
#include "platform/linux/x11_window_probe.h"

namespace sorrelvox::platform {
namespace {

// Answers "unknown" to every read: the verdict is then verify_impossible.
class NoDocumentAccess final : public DocumentAccess {
 public:
  std::optional<DocumentText> read(WindowId, bool) override { return std::nullopt; }
};

}  // namespace

// This factory and those below build a new object on each call, and the caller owns it. An
// exception from a constructor passes through to the caller, except in open_document_access.
std::unique_ptr<ClipboardAccess> open_system_clipboard() {
  return std::make_unique<x11::X11Clipboard>();
}

// The probe gets the bridge from AtspiBridge::shared(), the same source that open_document_access
// uses.
std::unique_ptr<WindowProbe> open_window_probe() {
  return std::make_unique<x11::X11WindowProbe>(std::string(), AtspiBridge::shared());
}

std::unique_ptr<SyntheticInput> open_synthetic_input() {
  return std::make_unique<x11::X11SyntheticInput>();
}

std::unique_ptr<InputHookBackend> open_input_hook() {
  return std::make_unique<x11::X11InputHook>();
}

std::unique_ptr<HookInjector> open_hook_injector() {
  return std::make_unique<x11::X11HookInjector>();
}

std::unique_ptr<LastInputClock> open_last_input_clock() {
  return std::make_unique<x11::X11LastInputClock>();
}

// Does not return null: when a std::exception is thrown while the reader or its parts are built,
// the caller gets a reader that answers nullopt.
std::unique_ptr<DocumentAccess> open_document_access() {
  try {
    // The reader owns this probe, so its lifetime does not depend on a probe from
    // open_window_probe.
    return std::make_unique<AtspiDocumentAccess>(std::make_unique<x11::X11WindowProbe>(),
                                                 AtspiBridge::shared());
  } catch (const std::exception&) {
    return std::make_unique<NoDocumentAccess>();
  }
}

}  // namespace sorrelvox::platform
