#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/store/history_row.h"
#include "core/store/sqlite.h"

namespace sorrelvox {

inline constexpr std::int64_t DEFAULT_PAGE_LIMIT = 50;
inline constexpr std::int64_t DEFAULT_AUDIO_CAP_ROWS = 500;
inline constexpr std::int64_t DEFAULT_AUDIO_CAP_BYTES = 2147483648;

// Every statement the core issues against the history table. It reads no
// clock: every time comes from the caller. Each write is one transaction,
// rolled back and re-raised (db::SqliteError) when it fails. Text is kept
// forever; cleanup and eviction release audio only; clear_all alone deletes
// rows. Used from the thread that owns the connection.
class HistoryStore {
 public:
  explicit HistoryStore(db::Connection& conn) noexcept : conn_(conn) {}

  // Creates the row of a dictation whose recording stopped; answers its id.
  std::int64_t add(const NewHistoryRow& row);
  // Attaches a landed transcription; the status is not touched. These
  // update calls answer whether the row exists.
  bool record_transcription(std::int64_t row_id, const TranscriptionRecord& record);
  bool set_polished_text(std::int64_t row_id, const Transcript& text_final);
  // Moves the status; the error code is replaced (cleared when none is
  // given); the release clock starts once and is never restarted.
  bool set_status(std::int64_t row_id, DeliveryStatus status, std::int64_t now,
                  std::optional<ErrorCode> error_code = std::nullopt);
  bool increment_retry(std::int64_t row_id);

  // Rows waiting for a transcription, oldest press first.
  std::vector<PendingRow> pending_at_startup();
  std::optional<HistoryRow> get(std::int64_t row_id);
  // The newest live-delivered row (never one completed by the retry track).
  std::optional<HistoryRow> last_shown();
  // Rows waiting for the network, counted in the database.
  std::int64_t count_waiting();

  // Full-text search over the final texts, newest first. The query is data:
  // every whitespace-separated token becomes a quoted FTS5 phrase. A query
  // with no token, or one FTS5 refuses, answers an empty page. Negative
  // limits or offsets are refused with std::invalid_argument.
  std::vector<HistoryRow> search(std::string_view query, std::int64_t limit = DEFAULT_PAGE_LIMIT,
                                 std::int64_t offset = 0);
  std::vector<HistoryRow> recent(std::int64_t limit = DEFAULT_PAGE_LIMIT, std::int64_t offset = 0);

  // Releases the audio of rows whose clock started more than
  // `retention_minutes` before `now`; answers the released paths.
  std::vector<std::filesystem::path> cleanup(std::int64_t now, std::int64_t retention_minutes);
  // Keeps the newest recordings within both caps; answers the released paths.
  std::vector<std::filesystem::path> evict_over_cap(
      std::int64_t max_rows = DEFAULT_AUDIO_CAP_ROWS,
      std::int64_t max_bytes = DEFAULT_AUDIO_CAP_BYTES);
  // Deletes every row with its audio, then compacts the files so no deleted
  // text survives in them.
  ClearResult clear_all(const std::optional<std::filesystem::path>& audio_dir = std::nullopt);
  // Removes the files directly in `audio_dir` that no row references.
  std::vector<std::filesystem::path> sweep_orphan_audio(const std::filesystem::path& audio_dir);

 private:
  std::vector<std::filesystem::path> release_audio(
      const std::vector<std::pair<std::int64_t, std::filesystem::path>>& victims);

  db::Connection& conn_;
};

}  // namespace sorrelvox
