#include "core/stt/groq.h"

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#include "core/stt/errors.h"
#include "core/stt/groq_response.h"

namespace sorrelvox {
namespace {

// A key stored by hand often ends in a line break or spaces; no key has
// white space at either end, so it is dropped before use. White space inside
// is kept, and the header check refuses it.
std::optional<std::string> read_key(const KeySource& key_source) {
  std::optional<std::string> key = key_source();
  if (!key) return std::nullopt;
  constexpr std::string_view SPACE = " \t\r\n\v\f";
  const std::size_t first = key->find_first_not_of(SPACE);
  if (first == std::string::npos) return std::nullopt;
  const std::size_t last = key->find_last_not_of(SPACE);
  return key->substr(first, last - first + 1);
}

// The whole clip, or AudioUnreadable whatever went wrong; the path is never
// part of the error.
std::string read_clip(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) throw AudioUnreadable();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AudioUnreadable();
  std::string bytes;
  try {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) throw AudioUnreadable();
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) throw AudioUnreadable();
  } catch (const std::ios_base::failure&) {
    throw AudioUnreadable();
  } catch (const std::length_error&) {
    throw AudioUnreadable();
  }
  return bytes;
}

std::string file_name_of(const std::filesystem::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

using SendOutcome = std::variant<HttpResponse, TransportError>;

HttpsEndpoint with_abort(HttpsEndpoint endpoint, std::shared_ptr<const TransferAbort> abort) {
  endpoint.abort = std::move(abort);
  return endpoint;
}

}  // namespace

std::string_view to_string(KeyCheck check) {
  switch (check) {
    case KeyCheck::OK:
      return "ok";
    case KeyCheck::INVALID:
      return "invalid";
    case KeyCheck::NO_KEY:
      return "no_key";
    case KeyCheck::NETWORK:
      return "network";
  }
  return "network";
}

GroqProvider::GroqProvider(KeySource key_source, std::string model,
                           std::shared_ptr<WarmConnectionPool> pool, const platform::Clock& clock)
    : key_source_(std::move(key_source)),
      model_(std::move(model)),
      pool_(std::move(pool)),
      clock_(clock) {
  if (!key_source_) throw std::invalid_argument("the provider needs a key source");
  if (!pool_) throw std::invalid_argument("the provider needs a connection pool");
}

GroqProvider::GroqProvider(KeySource key_source, const GroqSettings& settings)
    : GroqProvider(std::move(key_source), settings, std::make_shared<TransferAbort>()) {}

GroqProvider::GroqProvider(KeySource key_source, const GroqSettings& settings,
                           std::shared_ptr<TransferAbort> abort)
    : GroqProvider(std::move(key_source), settings.model,
                   std::make_shared<WarmConnectionPool>(with_abort(settings.endpoint, abort))) {
  abort_ = std::move(abort);
}

void GroqProvider::abort_requests() noexcept {
  abort_->raise();
}

Capabilities GroqProvider::capabilities() const {
  return Capabilities{{"ru", "en", "es", "pt"}, false, 1200, true, CostTier::METERED};
}

ProviderHealth GroqProvider::health() const {
  return read_key(key_source_) ? ProviderHealth::OK : ProviderHealth::NO_KEY;
}

MultipartBody GroqProvider::build_multipart(std::string_view flac, std::string_view filename,
                                            std::string_view model, std::string_view language,
                                            const std::optional<std::string>& prompt,
                                            const std::optional<std::string>& boundary) {
  return sorrelvox::build_multipart(flac, filename, model, language, prompt, boundary);
}

TranscriptionResult GroqProvider::transcribe(const AudioClip& clip,
                                             const TranscriptionOptions& options) {
  if (abort_->raised()) throw NetworkDown(std::string(to_string(TransportFailure::OTHER)));
  const std::optional<std::string> key = read_key(key_source_);
  if (!key) throw NoApiKey();

  MultipartBody body = build_multipart(read_clip(clip.path), file_name_of(clip.path), model_,
                                       options.language, options.prompt);
  HttpRequest request{HttpMethod::POST,
                      std::string(GROQ_TRANSCRIPTION_PATH),
                      {{"Authorization", "Bearer " + *key},
                       {"Content-Type", std::move(body.content_type)},
                       {"User-Agent", std::string(USER_AGENT)},
                       {"Accept", "application/json"}},
                      std::move(body.bytes)};

  const std::int64_t started_ms = clock_.monotonic_ms();
  const HttpResponse response = send(request);
  const std::int64_t latency_ms = clock_.monotonic_ms() - started_ms;

  check_transcription_status(response);
  // An answer too large to be a transcription is as unusable as one that is
  // not JSON: the service is having trouble.
  if (!response.complete) throw ProviderUnavailable(response.status, RetryAdvice::BACKOFF);
  TranscriptionResult result;
  result.text = Transcript(transcript_text(response.body, response.status));
  result.language = options.language;
  result.billed_seconds = static_cast<double>(clip.duration_ms) / 1000.0;
  result.latency_ms = latency_ms;
  result.provider_id = std::string(PROVIDER_ID);
  result.model = model_;
  return result;
}

// The request on a pooled connection. A reused connection that dies is most
// likely an idle keep-alive the far end closed, so the request goes once more
// on a brand-new connection (never another idle one: a network change kills
// them all at once). A fresh connection that dies is a real outage, also
// when the HTTP client had already swapped the dead keep-alive for a new
// connection by itself: then the one resend has happened.
HttpResponse GroqProvider::send(const HttpRequest& request) {
  using Take = PooledConnection (WarmConnectionPool::*)();
  bool reused = false;
  // One send; the connection goes back to the pool or is closed here.
  auto attempt = [&](Take take) -> SendOutcome {
    PooledConnection connection;
    try {
      connection = (pool_.get()->*take)();
      reused = connection.reused;
      HttpResponse response = connection.raw->perform(request);
      give_back(std::move(connection.raw), response);
      return response;
    } catch (const TransportError& failure) {
      pool_->discard(std::move(connection.raw));
      return failure;
    } catch (const RequestRefused&) {
      pool_->discard(std::move(connection.raw));
      throw KeyInvalid(0);
    } catch (...) {
      pool_->discard(std::move(connection.raw));
      throw;
    }
  };

  SendOutcome outcome = attempt(&WarmConnectionPool::acquire);
  const auto* first_failure = std::get_if<TransportError>(&outcome);
  if (reused && first_failure != nullptr && !first_failure->on_new_connection()) {
    outcome = attempt(&WarmConnectionPool::acquire_fresh);
  }
  if (auto* failure = std::get_if<TransportError>(&outcome)) throw NetworkDown(failure->what());
  return std::get<HttpResponse>(std::move(outcome));
}

// A connection whose answer was cut short still holds the unread rest.
void GroqProvider::give_back(std::unique_ptr<HttpConnection> raw, const HttpResponse& response) {
  if (response.complete) {
    pool_->release(std::move(raw));
  } else {
    pool_->discard(std::move(raw));
  }
}

KeyCheck GroqProvider::check_key() {
  const std::optional<std::string> key = read_key(key_source_);
  if (!key) return KeyCheck::NO_KEY;
  const HttpRequest request{HttpMethod::GET,
                            std::string(GROQ_KEY_TEST_PATH),
                            {{"Authorization", "Bearer " + *key},
                             {"User-Agent", std::string(USER_AGENT)},
                             {"Accept", "application/json"}},
                            {}};

  PooledConnection connection;
  int status = 0;
  try {
    connection = pool_->acquire();
    const HttpResponse response = connection.raw->perform(request);
    status = response.status;
    give_back(std::move(connection.raw), response);
  } catch (const TransportError&) {
    pool_->discard(std::move(connection.raw));
    return KeyCheck::NETWORK;
  } catch (const RequestRefused&) {
    pool_->discard(std::move(connection.raw));
    return KeyCheck::INVALID;
  } catch (...) {
    pool_->discard(std::move(connection.raw));
    throw;
  }
  if (status == 401 || status == 403) return KeyCheck::INVALID;
  if (status == 200 || status == 429) return KeyCheck::OK;
  return KeyCheck::NETWORK;
}

void GroqProvider::warm() {
  pool_->warm();
}

}  // namespace sorrelvox
