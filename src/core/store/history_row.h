#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/machine/codes.h"
#include "log/sensitive.h"

namespace sorrelvox {

// Statuses whose first entry starts a row's audio release clock.
bool releases_audio(DeliveryStatus status) noexcept;
// Statuses that hold the audio: no clock is started.
bool holds_audio(DeliveryStatus status) noexcept;

// One row of the history table, as stored.
struct HistoryRow {
  std::int64_t id = 0;
  std::int64_t seq = 0;
  std::int64_t created_at = 0;  // Unix ms of the press
  std::optional<Transcript> text_raw;
  std::optional<Transcript> text_final;
  std::optional<std::string> language;
  std::optional<std::string> provider_id;
  std::int64_t duration_ms = 0;
  std::optional<double> billed_seconds;
  std::optional<std::int64_t> latency_ms;
  std::optional<std::string> target_app;
  std::optional<std::string> target_window_cls;
  DeliveryStatus delivery_status = DeliveryStatus::PENDING_TRANSCRIBE;
  // Null when none is stored, or the stored code is unknown to this build.
  std::optional<ErrorCode> error_code;
  std::int64_t retry_count = 0;
  bool polished = false;
  std::optional<std::filesystem::path> audio_path;
  std::optional<std::int64_t> audio_release_at;  // Unix ms

  friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

// A row left unfinished by an earlier run, as the start-up scan finds it.
struct PendingRow {
  std::int64_t id = 0;
  std::int64_t seq = 0;
  std::int64_t created_at = 0;
  std::int64_t duration_ms = 0;
  std::optional<std::filesystem::path> audio_path;
  DeliveryStatus delivery_status = DeliveryStatus::PENDING_TRANSCRIBE;
  std::int64_t retry_count = 0;

  friend bool operator==(const PendingRow&, const PendingRow&) = default;
};

// What `add` stores for a dictation whose recording just stopped.
struct NewHistoryRow {
  std::int64_t seq = 0;
  std::int64_t created_at = 0;  // Unix ms of the press
  std::int64_t now = 0;         // Unix ms of the insert
  std::int64_t duration_ms = 0;
  DeliveryStatus status = DeliveryStatus::PENDING_TRANSCRIBE;
  std::optional<std::filesystem::path> audio_path;
  std::optional<std::string> target_app;
  std::optional<std::string> target_window_cls;
};

// What a landed transcription writes into its row.
struct TranscriptionRecord {
  Transcript text_raw;
  Transcript text_final;
  std::optional<std::string> language;
  std::optional<std::string> provider_id;
  std::optional<double> billed_seconds;
  std::optional<std::int64_t> latency_ms;
};

// The outcome of clearing the history.
struct ClearResult {
  std::int64_t rows_deleted = 0;
  std::int64_t files_deleted = 0;

  friend bool operator==(const ClearResult&, const ClearResult&) = default;
};

}  // namespace sorrelvox
