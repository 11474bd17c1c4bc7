#pragma once

// The narrow interfaces through which the driver reaches its collaborators.
// Each says only what the driver relies on; thin adapters plug the real
// history store, gate, provider, dictionary, clipboard, inserter and capture
// session in. Failures a caller must tell apart come back as typed results;
// anything else leaves as an exception, which the driver contains.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/machine/audio_format.h"
#include "core/machine/codes.h"
#include "core/machine/events.h"
#include "core/machine/target.h"
#include "log/sensitive.h"

namespace sorrelvox {

// What the trimmer keeps of a recording. For an empty clip (no frame crossed
// the speech threshold) `samples` is the whole input.
struct TrimOutcome {
  Samples samples;
  bool is_empty = false;
};

// One open microphone stream. Used on the driver thread only; its callbacks
// run on the audio thread.
class CaptureSessionPort {
 public:
  virtual ~CaptureSessionPort() = default;
  // Opens the stream: nullopt when it is open, else why it could not be.
  virtual std::optional<ErrorCode> start() = 0;
  // Records the tail, closes the stream and hands back everything recorded.
  virtual Samples stop() = 0;
  // Closes the stream and discards everything.
  virtual void cancel() = 0;
};

// Builds a session; `on_started` is called once, from the audio thread, when
// the first frame arrives; `on_error` when the device fails mid-stream.
using CaptureFactory = std::function<std::unique_ptr<CaptureSessionPort>(
    std::function<void()> on_started, std::function<void(ErrorCode)> on_error)>;

// A history row as created when a recording stops.
struct NewDictationRow {
  Seq seq = 0;
  std::int64_t created_at = 0;  // Unix ms of the press
  std::int64_t now = 0;         // Unix ms of the write
  std::int64_t duration_ms = 0;
  DeliveryStatus status = DeliveryStatus::PENDING_TRANSCRIBE;
  std::optional<std::filesystem::path> audio_path;
  std::optional<std::string> target_app;
  std::optional<std::string> target_window_cls;
};

// A transcription the service delivered.
struct ProviderText {
  Transcript text;
  std::optional<std::string> language;
  std::string provider_id;
  std::optional<double> billed_seconds;
  std::int64_t latency_ms = 0;
};

// A row the previous run never finished.
struct UnfinishedRow {
  std::int64_t id = 0;
  std::optional<std::filesystem::path> audio_path;
  std::int64_t duration_ms = 0;
};

// The history store, on the driver thread only. Every failure throws.
class HistoryPort {
 public:
  virtual ~HistoryPort() = default;
  // Answers the new row's id.
  virtual std::int64_t add(const NewDictationRow& row) = 0;
  // Moves the row and replaces its error code (nullopt clears it).
  virtual void set_status(std::int64_t row_id, DeliveryStatus status, std::int64_t now,
                          std::optional<ErrorCode> error_code) = 0;
  virtual void record_transcription(std::int64_t row_id, const ProviderText& result,
                                    const Transcript& text_final) = 0;
  virtual void increment_retry(std::int64_t row_id) = 0;
  // Rows in pending_transcribe or pending_retry, oldest press first.
  virtual std::vector<UnfinishedRow> pending_at_startup() = 0;
  // Each answers the audio files it released.
  virtual std::vector<std::filesystem::path> cleanup(std::int64_t now,
                                                     std::int64_t retention_minutes) = 0;
  virtual std::vector<std::filesystem::path> evict_over_cap(std::int64_t max_rows,
                                                            std::int64_t max_bytes) = 0;
};

// Whether audio cleanup may run; times are monotonic ms. Driver thread only.
class CleanupGatePort {
 public:
  virtual ~CleanupGatePort() = default;
  virtual void transcribe_succeeded(std::int64_t now_ms) = 0;
  virtual void network_lost() = 0;
  virtual bool should_run(std::int64_t now_ms) = 0;
};

// How a failed transcription may be tried again.
enum class RetryKind { NEVER, ENQUEUE, AFTER_DELAY, BACKOFF };

struct ProviderFailure {
  ErrorCode code = ErrorCode::PROVIDER_ERROR;
  RetryKind retry = RetryKind::BACKOFF;
  // The delay the service asked for, in seconds.
  std::optional<double> retry_after_s;
};

using ProviderOutcome = std::variant<ProviderText, ProviderFailure>;

// One clip to transcribe, with everything the request needs.
struct ClipRequest {
  std::filesystem::path clip_path;
  std::int64_t duration_ms = 0;
  std::string language;
  // Dictionary terms for the prompt; the provider builds the prompt itself.
  std::vector<std::string> prompt_terms;
};

// The speech-to-text service. Called from worker threads, several at once.
class ProviderPort {
 public:
  virtual ~ProviderPort() = default;
  virtual ProviderOutcome transcribe(const ClipRequest& clip) = 0;
};

// The user's replacements. Immutable: a new dictionary replaces the old one
// whole, so a worker can use the one it was handed while the driver swaps.
class DictionaryPort {
 public:
  virtual ~DictionaryPort() = default;
  virtual Transcript apply(const Transcript& text) const = 0;
  virtual std::vector<std::string> prompt_terms() const = 0;
};

// What a clipboard write hands back for the paste and the later restore. The
// clipboard adapter derives its own snapshot from it; the driver only keeps it.
class ClipboardToken {
 public:
  virtual ~ClipboardToken() = default;
};

enum class RestoreOutcome {
  DONE,  // restored, or nothing to restore because someone wrote since
  BUSY,  // the clipboard could not be opened
};

// The clipboard, on the driver thread only.
class ClipboardPort {
 public:
  virtual ~ClipboardPort() = default;
  // Puts `text` on the clipboard; nullptr when the clipboard stayed busy.
  virtual std::shared_ptr<const ClipboardToken> write(const Transcript& text) = 0;
  // Puts the previous text back only when nobody wrote after our write.
  virtual RestoreOutcome restore(const ClipboardToken& token) = 0;
};

// Why a paste was not made or not confirmed.
struct DeliveryFailure {
  ErrorCode code = ErrorCode::PASTE_FAILED;
  DeliveryStatus status = DeliveryStatus::LEFT_ON_CLIPBOARD;
  // A short English text for the log; never the transcript.
  std::string detail;
  bool operator==(const DeliveryFailure&) const = default;
};

struct DeliveryReport {
  bool ok = false;
  // inserted or verify_impossible; read only when `ok`.
  DeliveryStatus status = DeliveryStatus::INSERTED;
  std::optional<DeliveryFailure> failure;
};

// The application rules and the insert ladder, on the driver thread only.
class InserterPort {
 public:
  virtual ~InserterPort() = default;
  // The text as it must be written for the target's application.
  virtual Transcript prepare_text(const std::optional<Target>& target,
                                  const Transcript& text) const = 0;
  // Whether a paste into the target can ever be confirmed.
  virtual bool verifiable(const std::optional<Target>& target) const = 0;
  // Pastes synchronously and reports.
  virtual DeliveryReport insert(const Target& target, const ClipboardToken& snapshot,
                                const Transcript& text) = 0;
};

}  // namespace sorrelvox
