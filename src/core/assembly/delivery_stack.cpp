/*
 * Gathers the four platform seams and builds the delivery parts over them. The seams are declared
 * first and so outlive the parts that refer to them.
 */
#include "core/assembly/delivery_stack.h"

#include <stdexcept>
#include <utility>

namespace sorrelvox {

DesktopSeams DesktopSeams::system() {
  DesktopSeams seams;
  seams.clipboard = platform::open_system_clipboard();
  seams.probe = platform::open_window_probe();
  seams.input = platform::open_synthetic_input();
  seams.documents = platform::open_document_access();
  return seams;
}

DesktopSeams DeliveryStack::checked(DesktopSeams seams) {
  // Checked before seams_ is set, because the members after it dereference these pointers.
  if (!seams.clipboard || !seams.probe || !seams.input || !seams.documents) {
    throw std::invalid_argument("delivery needs all four desktop seams");
  }
  return seams;
}

DeliveryStack::DeliveryStack(DesktopSeams seams)
    : seams_(checked(std::move(seams))),
      clipboard_(*seams_.clipboard),
      focus_(*seams_.probe),
      verifier_([this]() -> std::unique_ptr<DocumentReader> {
        // Reaches the seams through this, which stays valid because the stack can be neither
        // copied nor moved.
        return std::make_unique<AccessibleDocumentReader>(*seams_.documents);
      }),
      inserter_(clipboard_, &verifier_, InserterDeps::system(focus_, *seams_.input)),
      clipboard_port_(std::make_shared<ClipboardAdapter>(clipboard_)),
      inserter_port_(std::make_shared<InserterAdapter>(inserter_)) {}

}  // namespace sorrelvox
