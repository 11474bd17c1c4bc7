/*
 * Gives the TranscriptionError subclasses their error code, retry advice and message, so throw
 * sites supply only what varies, such as a status or a delay. One table serves both directions
 * between retry advice and its text, so the two cannot drift apart.
 */
#include "core/stt/errors.h"

#include <array>
#include <utility>

namespace sorrelvox {
namespace {

// A new RetryAdvice member needs a row here and a larger array size; without a row, to_string
// reports it as "never".
constexpr std::array<std::pair<RetryAdvice, std::string_view>, 4> ADVICE_NAMES = {{
    {RetryAdvice::NEVER, "never"},
    {RetryAdvice::ENQUEUE, "enqueue"},
    {RetryAdvice::AFTER_DELAY, "after_delay"},
    {RetryAdvice::BACKOFF, "backoff"},
}};

std::string http_status_text(int status) {
  return "HTTP " + std::to_string(status);
}

}  // namespace

std::string_view to_string(RetryAdvice advice) {
  for (const auto& [member, name] : ADVICE_NAMES) {
    if (member == advice) return name;
  }
  return "never";
}

// The match is exact: "backoff" gives BACKOFF, while "Backoff" or an empty string gives nullopt.
std::optional<RetryAdvice> retry_advice_from_string(std::string_view value) {
  for (const auto& [member, name] : ADVICE_NAMES) {
    if (name == value) return member;
  }
  return std::nullopt;
}

TranscriptionError::TranscriptionError(ErrorCode code, RetryAdvice advice,
                                       const std::string& message,
                                       std::optional<double> retry_after_s)
    : std::runtime_error(message), code_(code), advice_(advice), retry_after_s_(retry_after_s) {}

NoApiKey::NoApiKey()
    : TranscriptionError(ErrorCode::NO_API_KEY, RetryAdvice::NEVER, "no API key saved") {}

// With status 0, when no request could be built from the key, the message reads "HTTP 0".
KeyInvalid::KeyInvalid(int status)
    : TranscriptionError(ErrorCode::KEY_INVALID, RetryAdvice::NEVER, http_status_text(status)),
      status_(status) {}

// The advice is AFTER_DELAY even when no delay was named, so readers must handle nullopt.
RateLimited::RateLimited(std::optional<double> retry_after_s)
    : TranscriptionError(ErrorCode::RATE_LIMITED, RetryAdvice::AFTER_DELAY, "HTTP 429",
                         retry_after_s) {}

NetworkDown::NetworkDown(const std::string& kind)
    : TranscriptionError(ErrorCode::NETWORK_DOWN, RetryAdvice::ENQUEUE, kind) {}

AudioUnreadable::AudioUnreadable()
    : TranscriptionError(ErrorCode::PROVIDER_ERROR, RetryAdvice::NEVER, "audio file unreadable") {}

ProviderUnavailable::ProviderUnavailable(int status, RetryAdvice advice)
    : TranscriptionError(ErrorCode::PROVIDER_ERROR, advice, http_status_text(status)),
      status_(status) {}

UnexpectedResponse::UnexpectedResponse() : std::runtime_error("response is not a JSON object") {}

}  // namespace sorrelvox
