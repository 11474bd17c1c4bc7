// The adapters between the driver's ports and the real subsystems.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/store/db.h"
#include "core/wiring/audio_adapters.h"
#include "core/wiring/store_adapters.h"
#include "core/wiring/stt_adapters.h"
#include "support/common/temp_dir.h"

namespace sorrelvox {
namespace {

// Throws what it is told to, or answers a text; remembers the options.
class ScriptedProvider final : public TranscriptionProvider {
 public:
  // Has to be set before `transcribe` is called: calling an empty std::function throws
  // std::bad_function_call.
  std::function<TranscriptionResult()> answer;
  std::optional<TranscriptionOptions> seen;
  std::optional<AudioClip> clip;
  std::string_view provider_id() const override { return "scripted"; }
  Capabilities capabilities() const override { return {}; }
  TranscriptionResult transcribe(const AudioClip& c, const TranscriptionOptions& o) override {
    // The arguments are recorded before `answer` runs, so they are kept even when it throws.
    clip = c;
    seen = o;
    return answer();
  }
  ProviderHealth health() const override { return ProviderHealth::OK; }
};

TEST(ProviderAdapter, ErrorsBecomeFailuresWithCodeAdviceAndDelay) {
  struct Case {
    const char* name;
    std::function<TranscriptionResult()> fail;
    ProviderFailure expected;
  };
  // The expected failures differ in their retry advice: never, after a given delay, by queueing,
  // or with backoff. Only the rate limit carries a number, and its 12.5 seconds must arrive
  // unchanged. The lambdas spell out their return type because a body that only throws would be
  // deduced as void.
  const Case cases[] = {
      {"no key",
       []() -> TranscriptionResult { throw NoApiKey(); },
       {ErrorCode::NO_API_KEY, RetryKind::NEVER, std::nullopt}},
      {"rate limited with a delay",
       []() -> TranscriptionResult { throw RateLimited(12.5); },
       {ErrorCode::RATE_LIMITED, RetryKind::AFTER_DELAY, 12.5}},
      {"network down",
       []() -> TranscriptionResult { throw NetworkDown("timeout"); },
       {ErrorCode::NETWORK_DOWN, RetryKind::ENQUEUE, std::nullopt}},
      {"server error",
       []() -> TranscriptionResult { throw ProviderUnavailable(503); },
       {ErrorCode::PROVIDER_ERROR, RetryKind::BACKOFF, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto provider = std::make_shared<ScriptedProvider>();
    provider->answer = c.fail;
    ProviderAdapter adapter(provider);
    const ProviderOutcome outcome = adapter.transcribe({.clip_path = "/a.flac", .language = "en"});
    // `get_if` gives null when the outcome holds a text instead, so the fatal check below has to
    // come before the pointer is used.
    const auto* failure = std::get_if<ProviderFailure>(&outcome);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->code, c.expected.code);
    EXPECT_EQ(failure->retry, c.expected.retry);
    EXPECT_EQ(failure->retry_after_s, c.expected.retry_after_s);
  }
}

TEST(ProviderAdapter, ATextComesBackWithItsFactsAndThePromptIsBuilt) {
  auto provider = std::make_shared<ScriptedProvider>();
  provider->answer = [] {
    return TranscriptionResult{.text = Transcript("words"),
                               .language = "en",
                               .billed_seconds = 2.0,
                               .latency_ms = 80,
                               .provider_id = "groq"};
  };
  ProviderAdapter adapter(provider);
  const ProviderOutcome outcome = adapter.transcribe({.clip_path = "/clips/a.flac",
                                                      .duration_ms = 1500,
                                                      .language = "en",
                                                      .prompt_terms = {"Sorrelvox"}});
  const auto* text = std::get_if<ProviderText>(&outcome);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text.value(), "words");
  EXPECT_EQ(text->provider_id, "groq");
  EXPECT_EQ(text->latency_ms, 80);
  EXPECT_EQ(provider->clip->path, "/clips/a.flac");
  EXPECT_EQ(provider->clip->duration_ms, 1500);
  EXPECT_EQ(provider->seen->language, "en");
  ASSERT_TRUE(provider->seen->prompt.has_value());
  // The adapter turns the list of terms into one prompt string. Only the presence of the term is
  // checked, so the wording around it may change.
  EXPECT_NE(provider->seen->prompt->find("Sorrelvox"), std::string::npos);
}

TEST(ProviderAdapter, AnUnclassifiedFailurePropagates) {
  auto provider = std::make_shared<ScriptedProvider>();
  provider->answer = []() -> TranscriptionResult { throw UnexpectedResponse(); };
  ProviderAdapter adapter(provider);
  // This exception is not turned into a ProviderFailure, so whoever calls the adapter has to be
  // ready for it to pass through.
  EXPECT_THROW(adapter.transcribe({.clip_path = "/a.flac", .language = "en"}), UnexpectedResponse);
}

TEST(HistoryAdapter, RowsGoInAndPendingRowsComeBackOldestFirst) {
  // Declared first and so destroyed last, after the connection to the database inside it has been
  // closed.
  test::TempDir folder;
  db::Connection conn = db::connect(folder.path() / "history.db");
  db::ensure_schema(conn);
  HistoryStore store(conn);
  HistoryAdapter history(store);
  const auto clip = folder.path() / "audio" / "a.flac";
  // This row gets no status afterwards and must still count as pending at startup, like one that
  // was being handled when the program ended.
  const std::int64_t first = history.add({.seq = 1,
                                          .created_at = 1000,
                                          .now = 2000,
                                          .duration_ms = 1500,
                                          .audio_path = clip,
                                          .target_app = "xterm",
                                          .target_window_cls = "XTerm"});
  // Added without an audio path, which has to come back as an empty optional and not as an empty
  // path.
  const std::int64_t second = history.add({.seq = 2, .created_at = 3000, .now = 3000});
  history.set_status(second, DeliveryStatus::PENDING_RETRY, 4000, ErrorCode::NETWORK_DOWN);
  // Finished as INSERTED, so this row must be missing from the pending list, although its retry
  // count is raised below.
  const std::int64_t done = history.add({.seq = 3, .created_at = 5000, .now = 5000});
  history.record_transcription(
      done, ProviderText{.text = Transcript("raw"), .provider_id = "groq", .latency_ms = 9},
      Transcript("final"));
  history.set_status(done, DeliveryStatus::INSERTED, 6000, std::nullopt);
  history.increment_retry(done);

  const auto pending = history.pending_at_startup();
  // Fatal, because the entries are indexed next. `first` was created at 1000 and `second` at 3000,
  // which gives the expected order.
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].id, first);
  EXPECT_EQ(pending[0].audio_path, clip);
  EXPECT_EQ(pending[0].duration_ms, 1500);
  EXPECT_EQ(pending[1].id, second);
  EXPECT_EQ(pending[1].audio_path, std::nullopt);

  const auto row = store.get(done);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->text_raw->value(), "raw");
  EXPECT_EQ(row->text_final->value(), "final");
  EXPECT_EQ(row->provider_id, "groq");
  EXPECT_EQ(row->retry_count, 1);
  EXPECT_EQ(row->delivery_status, DeliveryStatus::INSERTED);
  EXPECT_EQ(store.get(first)->target_window_cls, "XTerm");
}

TEST(AudioAdapters, TrimKeepsSpeechAndEncodeWritesAFlacFile) {
  test::TempDir folder;
  Samples clip(16000, 0);
  // Samples 4000 to 11999 alternate between -9000 and 9000, leaving a quarter of the clip silent
  // at either end. Trimming has to shorten the 16000 samples without calling the clip empty.
  for (std::size_t i = 4000; i < 12000; ++i)
    clip[i] = static_cast<std::int16_t>(i % 2 ? 9000 : -9000);
  const TrimOutcome kept = trim_clip(clip);
  EXPECT_FALSE(kept.is_empty);
  EXPECT_LT(kept.samples.size(), clip.size());
  EXPECT_TRUE(trim_clip(Samples(16000, 0)).is_empty);
  // The folder `new` does not exist yet, so `encode_clip` has to create it.
  const auto path = folder.path() / "new" / "clip.flac";
  encode_clip(kept.samples, path);
  ASSERT_TRUE(std::filesystem::exists(path));
  // A FLAC stream opens with the four-byte marker `fLaC`; a larger file holds more than that
  // marker.
  EXPECT_GT(std::filesystem::file_size(path), 4u);
}

}  // namespace
}  // namespace sorrelvox
