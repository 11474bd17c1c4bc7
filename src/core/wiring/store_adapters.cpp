/*
 * Carries the driver's history calls to the history store, turning the driver's row and result
 * types into the store's on the way in, and the store's pending rows into the driver's on the way
 * out. The adapter keeps no state besides the store reference, and each call makes one store call.
 * The row id that add returns is what the status, transcription and retry calls take afterwards.
 */
#include "core/wiring/store_adapters.h"

namespace sorrelvox {

std::int64_t HistoryAdapter::add(const NewDictationRow& row) {
  // A NewHistoryRow member not named here would still compile and silently take its default value.
  return store_.add(NewHistoryRow{.seq = row.seq,
                                  .created_at = row.created_at,
                                  .now = row.now,
                                  .duration_ms = row.duration_ms,
                                  .status = row.status,
                                  .audio_path = row.audio_path,
                                  .target_app = row.target_app,
                                  .target_window_cls = row.target_window_cls});
}

void HistoryAdapter::set_status(std::int64_t row_id, DeliveryStatus status, std::int64_t now,
                                std::optional<ErrorCode> error_code) {
  store_.set_status(row_id, status, now, error_code);
}

void HistoryAdapter::record_transcription(std::int64_t row_id, const ProviderText& result,
                                          const Transcript& text_final) {
  // The raw text comes from the provider's result, the final text from the caller; both go into
  // one record.
  store_.record_transcription(row_id, TranscriptionRecord{.text_raw = result.text,
                                                          .text_final = text_final,
                                                          .language = result.language,
                                                          .provider_id = result.provider_id,
                                                          .billed_seconds = result.billed_seconds,
                                                          .latency_ms = result.latency_ms});
}

void HistoryAdapter::increment_retry(std::int64_t row_id) {
  store_.increment_retry(row_id);
}

std::vector<UnfinishedRow> HistoryAdapter::pending_at_startup() {
  std::vector<UnfinishedRow> rows;
  for (const PendingRow& row : store_.pending_at_startup()) {
    // Rows keep the store's order, and an empty answer gives an empty vector.
    rows.push_back(
        UnfinishedRow{.id = row.id, .audio_path = row.audio_path, .duration_ms = row.duration_ms});
  }
  return rows;
}

std::vector<std::filesystem::path> HistoryAdapter::cleanup(std::int64_t now,
                                                           std::int64_t retention_minutes) {
  // The retention stays in minutes; nothing here converts it to the unit of now.
  return store_.cleanup(now, retention_minutes);
}

std::vector<std::filesystem::path> HistoryAdapter::evict_over_cap(std::int64_t max_rows,
                                                                  std::int64_t max_bytes) {
  // Rows first, then bytes: both are plain int64 values, so swapping them would compile unnoticed.
  return store_.evict_over_cap(max_rows, max_bytes);
}

}  // namespace sorrelvox
