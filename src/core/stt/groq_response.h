#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/stt/http.h"

namespace sorrelvox {

// Throws the TranscriptionError that a non-200 status stands for: 401/403
// KeyInvalid, 429 RateLimited, 500 and above ProviderUnavailable to retry
// with backoff, anything else (201 included) ProviderUnavailable never to
// retry. Returns for 200.
void check_transcription_status(const HttpResponse& response);

// The Retry-After header as seconds (fractions allowed); nullopt when it is
// missing or not a plain non-negative number (an HTTP date, for instance).
std::optional<double> retry_after_seconds(const HttpResponse& response);

// The "text" member of a JSON object body: a string as it is, "" when absent
// or null, any other value in its JSON form. Throws ProviderUnavailable with
// `status` for a body that is not UTF-8 JSON, UnexpectedResponse for JSON
// that is not an object.
std::string transcript_text(std::string_view body, int status);

}  // namespace sorrelvox
