#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/document_reader.h"

namespace sorrelvox::platform {

// The accessibility layer of a Linux desktop (AT-SPI over its own D-Bus),
// read only. Every call goes to a thread of its own, which alone touches
// libatspi and keeps its message queue drained, and waits for the answer at
// most REQUEST_TIMEOUT; each D-Bus call inside has its own short timeout. When
// no accessibility bus can be reached, that is logged once and every answer
// is "unknown" for the rest of the run.
class AtspiBridge {
 public:
  static constexpr std::chrono::milliseconds REQUEST_TIMEOUT{1500};
  static constexpr std::chrono::milliseconds CALL_TIMEOUT{400};

  // The process's bridge, started on first use.
  static std::shared_ptr<AtspiBridge> shared();

  AtspiBridge(const AtspiBridge&) = delete;
  AtspiBridge& operator=(const AtspiBridge&) = delete;
  ~AtspiBridge();

  // The text (and, when asked, the selection start) of the object that has
  // the keyboard focus in the application with this process id; nullopt
  // when there is none, it offers no text, or anything fails.
  std::optional<DocumentText> focused_text(std::int64_t pid, bool with_selection);
  // Whether that focused object is a password field.
  bool focused_is_password(std::int64_t pid);

 private:
  AtspiBridge();
  class Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace sorrelvox::platform
