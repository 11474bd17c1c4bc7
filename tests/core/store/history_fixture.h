#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/store/db.h"
#include "core/store/history.h"
#include "core/store/temp_dir.h"

namespace sorrelvox::test {

// A fresh history database in a temporary folder, with an audio folder.
class HistoryFixture : public ::testing::Test {
 protected:
  HistoryFixture()
      : db_path_(dir_ / "history.db"), audio_dir_(dir_ / "audio"), conn_(db::connect(db_path_)) {
    db::ensure_schema(conn_);
    std::filesystem::create_directories(audio_dir_);
  }

  // A row in `status`, pressed at `created_at`, born at `now`.
  std::int64_t add(DeliveryStatus status, std::int64_t created_at, std::int64_t now = 0,
                   std::optional<std::filesystem::path> audio = std::nullopt) {
    NewHistoryRow row;
    row.seq = ++seq_;
    row.created_at = created_at;
    row.now = now;
    row.duration_ms = 1500;
    row.status = status;
    row.audio_path = std::move(audio);
    return store_.add(row);
  }

  // A row whose final text is `text`.
  std::int64_t add_text(const std::string& text, std::int64_t created_at,
                        DeliveryStatus status = DeliveryStatus::INSERTED) {
    const std::int64_t id = add(status, created_at, created_at);
    store_.record_transcription(id, {Transcript(text), Transcript(text), "ru", "groq", 1.0, 10});
    return id;
  }

  // An audio file of `size` bytes in the audio folder.
  std::filesystem::path audio_file(const std::string& name, std::size_t size = 16) {
    const auto path = audio_dir_ / name;
    write_bytes(path, std::string(size, 'a'));
    return path;
  }

  TempDir dir_;
  std::filesystem::path db_path_;
  std::filesystem::path audio_dir_;
  db::Connection conn_;
  HistoryStore store_{conn_};
  std::int64_t seq_ = 0;
};

}  // namespace sorrelvox::test
