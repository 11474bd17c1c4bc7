#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/driver/driver_ports.h"
#include "core/machine/target.h"

namespace sorrelvox {

// What a transcription worker hands back for one dictation. Shared between
// the driver thread and that worker: the worker writes `result` and `text`
// before it posts its event, and the hand-off through the driver's queue
// orders those writes before the driver reads them.
struct TranscriptionSlot {
  // Set on the driver thread when the dictation was cancelled or forgotten;
  // a worker that finds it set reports nothing.
  std::atomic<bool> abandoned{false};
  std::optional<ProviderText> result;
  // The final text: the result with the dictionary applied.
  std::optional<Transcript> text;
};

// What the driver holds for one dictation of the current run. Driver thread
// only, apart from the shared transcription slot.
struct DictationState {
  Seq seq = 0;
  // Unix ms at which the dictation became active.
  std::int64_t pressed_wall_ms = 0;
  std::optional<std::int64_t> row_id;
  // Captured at this dictation's own press.
  std::optional<Target> target;
  std::unique_ptr<CaptureSessionPort> session;
  std::optional<Samples> samples;
  std::int64_t duration_ms = 0;
  std::optional<std::filesystem::path> clip_path;
  bool is_empty = false;
  std::shared_ptr<TranscriptionSlot> transcription;
  std::shared_ptr<const ClipboardToken> snapshot;
  // The text exactly as written to the clipboard.
  std::optional<Transcript> pasted_text;
  bool cancelled = false;
  std::optional<DeliveryFailure> last_insert_failure;
  std::optional<DeliveryStatus> last_insert_status;
};

// One row on the retry track. Driver thread only.
struct RetryItem {
  std::int64_t row_id = 0;
  std::optional<std::filesystem::path> clip_path;
  std::int64_t duration_ms = 0;
  // Failed attempts on the track; a fresh dictation's own attempt is not one.
  int attempts = 0;
};

}  // namespace sorrelvox
