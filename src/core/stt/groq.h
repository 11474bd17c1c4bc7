#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/stt/base.h"
#include "core/stt/http.h"
#include "core/stt/multipart.h"
#include "core/stt/pool.h"
#include "platform/clock.h"

namespace sorrelvox {

// Reads the API key at the moment of the call (nullopt: none stored). The
// provider never keeps the key beyond one call, and uses it without the white
// space around it (a key that is only white space counts as none).
using KeySource = std::function<std::optional<std::string>()>;

enum class KeyCheck { OK, INVALID, NO_KEY, NETWORK };

// "ok", "invalid", "no_key", "network".
std::string_view to_string(KeyCheck check);

inline constexpr std::string_view GROQ_BASE_URL = "https://api.groq.com";
inline constexpr std::string_view GROQ_DEFAULT_MODEL = "whisper-large-v3-turbo";
inline constexpr std::string_view GROQ_TRANSCRIPTION_PATH = "/openai/v1/audio/transcriptions";
inline constexpr std::string_view GROQ_KEY_TEST_PATH = "/openai/v1/models";
inline constexpr std::string_view PROJECT_PAGE_URL = "https://github.com/sorrelvox/sorrelvox";
// The service's front end answers 403 to requests without a User-Agent.
inline constexpr std::string_view USER_AGENT =
    "Sorrelvox/0.1.0 (+https://github.com/sorrelvox/sorrelvox)";

struct GroqSettings {
  std::string model{GROQ_DEFAULT_MODEL};
  // Where the service is and which certificates it is trusted with; the
  // defaults are the real service and the system trust store.
  HttpsEndpoint endpoint{std::string(GROQ_BASE_URL), std::nullopt, 30.0, std::string(USER_AGENT)};
};

// Groq's speech-to-text service over HTTPS on warm keep-alive connections.
// Holds no mutable state of its own; safe to call from several threads.
class GroqProvider final : public TranscriptionProvider {
 public:
  static constexpr std::string_view PROVIDER_ID = "groq";

  // Connections come from `pool`; `clock` (which must outlive the provider)
  // measures latency.
  GroqProvider(KeySource key_source, std::string model, std::shared_ptr<WarmConnectionPool> pool,
               const platform::Clock& clock = platform::system_clock());
  // A pool of its own for the settings' endpoint, on the system clock; its
  // connections end when abort_requests() is called (the endpoint's own
  // abort, if any, is replaced by the provider's).
  explicit GroqProvider(KeySource key_source, const GroqSettings& settings = {});

  std::string_view provider_id() const override { return PROVIDER_ID; }
  Capabilities capabilities() const override;
  // One attempt, plus one silent resend on a brand-new connection when a
  // reused keep-alive turned out to be dead.
  TranscriptionResult transcribe(const AudioClip& clip,
                                 const TranscriptionOptions& options) override;
  ProviderHealth health() const override;
  void abort_requests() noexcept override;

  // Whether the stored key is accepted. Never throws for a network or
  // status problem: a check that could not be made answers NETWORK.
  KeyCheck check_key();
  // Opens a connection ahead of the first dictation.
  void warm();

  static MultipartBody build_multipart(std::string_view flac, std::string_view filename,
                                       std::string_view model, std::string_view language,
                                       const std::optional<std::string>& prompt,
                                       const std::optional<std::string>& boundary = std::nullopt);

 private:
  GroqProvider(KeySource key_source, const GroqSettings& settings,
               std::shared_ptr<TransferAbort> abort);
  HttpResponse send(const HttpRequest& request);
  void give_back(std::unique_ptr<HttpConnection> raw, const HttpResponse& response);

  KeySource key_source_;
  std::string model_;
  std::shared_ptr<WarmConnectionPool> pool_;
  const platform::Clock& clock_;
  // Shared with the connections of a pool made from settings.
  std::shared_ptr<TransferAbort> abort_ = std::make_shared<TransferAbort>();
};

}  // namespace sorrelvox
