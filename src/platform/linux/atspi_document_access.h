#pragma once

#include <memory>

#include "platform/document_reader.h"
#include "platform/focus.h"

namespace sorrelvox::platform {

class AtspiBridge;

// The document reader of a Linux desktop: the window's process, found through
// the window probe, and that application's focused text object, read through
// AT-SPI.
class AtspiDocumentAccess final : public DocumentAccess {
 public:
  AtspiDocumentAccess(std::unique_ptr<WindowProbe> windows, std::shared_ptr<AtspiBridge> bridge);
  ~AtspiDocumentAccess() override;
  std::optional<DocumentText> read(WindowId window, bool with_selection) override;

 private:
  std::unique_ptr<WindowProbe> windows_;
  std::shared_ptr<AtspiBridge> bridge_;
};

}  // namespace sorrelvox::platform
