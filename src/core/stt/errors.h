#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/machine/codes.h"

namespace sorrelvox {

// How a failed transcription may be tried again; the retry track decides
// when, the provider only says which kind of failure it saw.
enum class RetryAdvice { NEVER, ENQUEUE, AFTER_DELAY, BACKOFF };

// "never", "enqueue", "after_delay", "backoff".
std::string_view to_string(RetryAdvice advice);
std::optional<RetryAdvice> retry_advice_from_string(std::string_view value);

// Every failure of a provider. The message may reach the log, so it never
// holds the request, the audio, the clip's path or the key.
class TranscriptionError : public std::runtime_error {
 public:
  TranscriptionError(ErrorCode code, RetryAdvice advice, const std::string& message,
                     std::optional<double> retry_after_s = std::nullopt);

  ErrorCode code() const noexcept { return code_; }
  RetryAdvice advice() const noexcept { return advice_; }
  // The delay the service asked for, in seconds; nullopt when it named none.
  std::optional<double> retry_after_s() const noexcept { return retry_after_s_; }

 private:
  ErrorCode code_;
  RetryAdvice advice_;
  std::optional<double> retry_after_s_;
};

// No key is stored.
class NoApiKey : public TranscriptionError {
 public:
  NoApiKey();
};

// The service refused the key (401, 403), or the key cannot even be put into
// a request (status 0).
class KeyInvalid : public TranscriptionError {
 public:
  explicit KeyInvalid(int status);
  int status() const noexcept { return status_; }

 private:
  int status_;
};

// HTTP 429.
class RateLimited : public TranscriptionError {
 public:
  explicit RateLimited(std::optional<double> retry_after_s);
};

// The service could not be reached; the message names the kind of failure
// ("timeout", "connect_failed", "tls", ...).
class NetworkDown : public TranscriptionError {
 public:
  explicit NetworkDown(const std::string& kind);
};

// The clip file is missing or cannot be read.
class AudioUnreadable : public TranscriptionError {
 public:
  AudioUnreadable();
};

// The service answered, but not with a transcript.
class ProviderUnavailable : public TranscriptionError {
 public:
  explicit ProviderUnavailable(int status, RetryAdvice advice = RetryAdvice::BACKOFF);
  int status() const noexcept { return status_; }

 private:
  int status_;
};

// A well-formed answer of an unexpected shape (JSON that is not an object).
// Deliberately not a TranscriptionError: callers treat it as unclassified.
class UnexpectedResponse : public std::runtime_error {
 public:
  UnexpectedResponse();
};

}  // namespace sorrelvox
