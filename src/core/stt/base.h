#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/sensitive.h"

namespace sorrelvox {

// A finished clip, already durable on disk. Providers read the file itself,
// so a clip transcribed days later reads the same source of truth.
struct AudioClip {
  std::filesystem::path path;
  std::int64_t duration_ms = 0;
  int sample_rate = 16000;
};

struct TranscriptionOptions {
  // Always explicit ("ru", "en"); automatic detection is never asked for.
  std::string language;
  std::optional<std::string> prompt;
  // Providers whose connections carry their own timeout ignore it.
  double timeout_s = 30.0;
};

struct TranscriptionResult {
  // Held redacted from the moment the words exist.
  Transcript text;
  std::optional<std::string> language;
  std::optional<double> billed_seconds;
  std::int64_t latency_ms = 0;
  std::string provider_id;
  std::string model;

  // True when the text is nothing but whitespace.
  bool is_empty() const;
};

enum class CostTier { FREE, METERED, FLAT };

// "free", "metered", "flat".
std::string_view to_string(CostTier tier);

struct Capabilities {
  std::vector<std::string> languages;
  bool streaming = false;
  int max_clip_seconds = 0;
  bool supports_prompt = false;
  CostTier cost_tier = CostTier::METERED;
};

enum class ProviderHealth { OK, NO_KEY };

// "ok", "no_key".
std::string_view to_string(ProviderHealth health);

// A speech-to-text service. Each call makes exactly one attempt and never
// waits out a retry: failures leave as a TranscriptionError (errors.h) whose
// advice the caller's retry scheduler acts on. Implementations are called
// from several worker threads at once.
class TranscriptionProvider {
 public:
  virtual ~TranscriptionProvider() = default;

  // Stored with each history row.
  virtual std::string_view provider_id() const = 0;
  virtual Capabilities capabilities() const = 0;
  virtual TranscriptionResult transcribe(const AudioClip& clip,
                                         const TranscriptionOptions& options) = 0;
  virtual ProviderHealth health() const = 0;
  // Shutdown: ends the calls in flight as soon as it can (they fail as
  // NetworkDown) and makes later ones fail at once. Any thread; never
  // throws. A provider that never blocks has nothing to end.
  virtual void abort_requests() noexcept {}
};

}  // namespace sorrelvox
