#pragma once

#include "core/driver/driver_ports.h"
#include "core/store/cleanup_gate.h"
#include "core/store/history.h"

namespace sorrelvox {

// The driver's history port over the history store on the driver's own
// read-write connection. Every failure propagates.
class HistoryAdapter final : public HistoryPort {
 public:
  // `store` must outlive the adapter.
  explicit HistoryAdapter(HistoryStore& store) : store_(store) {}
  std::int64_t add(const NewDictationRow& row) override;
  // A row that no longer exists (the history was cleared meanwhile) is
  // nothing to write to; these answer quietly then.
  void set_status(std::int64_t row_id, DeliveryStatus status, std::int64_t now,
                  std::optional<ErrorCode> error_code) override;
  void record_transcription(std::int64_t row_id, const ProviderText& result,
                            const Transcript& text_final) override;
  void increment_retry(std::int64_t row_id) override;
  std::vector<UnfinishedRow> pending_at_startup() override;
  std::vector<std::filesystem::path> cleanup(std::int64_t now,
                                             std::int64_t retention_minutes) override;
  std::vector<std::filesystem::path> evict_over_cap(std::int64_t max_rows,
                                                    std::int64_t max_bytes) override;

 private:
  HistoryStore& store_;
};

class CleanupGateAdapter final : public CleanupGatePort {
 public:
  // `gate` must outlive the adapter.
  explicit CleanupGateAdapter(CleanupGate& gate) : gate_(gate) {}
  void transcribe_succeeded(std::int64_t now_ms) override { gate_.transcribe_succeeded(now_ms); }
  void network_lost() override { gate_.network_lost(); }
  bool should_run(std::int64_t now_ms) override { return gate_.should_run(now_ms); }

 private:
  CleanupGate& gate_;
};

}  // namespace sorrelvox
