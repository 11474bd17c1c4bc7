#pragma once

#include <functional>
#include <memory>

#include "core/insert/clipboard.h"
#include "core/insert/focus.h"
#include "core/insert/inserter.h"
#include "core/insert/verify.h"
#include "core/wiring/insert_adapters.h"
#include "platform/clipboard.h"
#include "platform/document_reader.h"
#include "platform/focus.h"
#include "platform/input.h"

namespace sorrelvox {

// The four desktop seams delivery stands on.
struct DesktopSeams {
  std::unique_ptr<platform::ClipboardAccess> clipboard;
  std::unique_ptr<platform::WindowProbe> probe;
  std::unique_ptr<platform::SyntheticInput> input;
  std::unique_ptr<platform::DocumentAccess> documents;

  // The seams of the desktop this process runs in. Throws
  // std::runtime_error when there is none (no display); a desktop without
  // accessibility gives a reader that cannot tell, not a failure.
  static DesktopSeams system();
};

// Delivery assembled over the seams: the clipboard session, target capture,
// the verifier, the insert ladder and the driver's two ports onto them. Built
// and destroyed on one thread; everything else follows the rules of its
// parts (the driver thread uses the ports). Throws std::invalid_argument when
// a seam is missing.
class DeliveryStack {
 public:
  explicit DeliveryStack(DesktopSeams seams);
  DeliveryStack(const DeliveryStack&) = delete;
  DeliveryStack& operator=(const DeliveryStack&) = delete;

  platform::ClipboardAccess& clipboard_access() { return *seams_.clipboard; }
  platform::SyntheticInput& input() { return *seams_.input; }
  platform::DocumentAccess& documents() { return *seams_.documents; }
  Clipboard& clipboard() { return clipboard_; }
  Focus& focus() { return focus_; }
  InsertVerifier& verifier() { return verifier_; }
  Inserter& inserter() { return inserter_; }
  const std::shared_ptr<ClipboardAdapter>& clipboard_port() const { return clipboard_port_; }
  const std::shared_ptr<InserterAdapter>& inserter_port() const { return inserter_port_; }

 private:
  static DesktopSeams checked(DesktopSeams seams);

  DesktopSeams seams_;
  Clipboard clipboard_;
  Focus focus_;
  InsertVerifier verifier_;
  Inserter inserter_;
  std::shared_ptr<ClipboardAdapter> clipboard_port_;
  std::shared_ptr<InserterAdapter> inserter_port_;
};

}  // namespace sorrelvox
